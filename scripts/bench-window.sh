#!/usr/bin/env bash
# Builds the window's test build and measures its start-up under Xvfb: process start → first boot answer in
# the page, and the resident memory of the program's process and of the web view's processes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
# The test command's folder and options (CMakePresets.json), so that the window measured is the one tested.
cmake --preset default
cmake --build --preset window-bench
export CALVEDO_WINDOW_BINARY=build/calvedo-desktop-test
# A desktop session has a session bus. Without one, GTK's accessibility bridge tries to start a bus with
# dbus-launch at every start (measured: about 300 ms), which no user pays.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- node bench/window_start.mjs "$@"
fi
exec node bench/window_start.mjs "$@"
