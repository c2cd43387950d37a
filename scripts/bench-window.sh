#!/usr/bin/env bash
# Builds the window's test build and measures its start-up under Xvfb: process start → first boot answer in
# the page, and the resident memory of the program's process and of the web view's processes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVEDO_TEST_WINDOW=ON
cmake --build build --target calvedo-desktop-test calvedo_window_test_deps
CALVEDO_WINDOW_BINARY=build/calvedo-desktop-test node bench/window_start.mjs "$@"
