#!/usr/bin/env bash
# Builds everything and runs every test: the C++ unit and integration tests, the conformance suites,
# the page's tests and the window's tests (the window's test build, each suite under its own Xvfb). The credential-store tests need a session bus with an unlocked keyring, so the
# whole run happens inside a private D-Bus session with its own gnome-keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVEDO_TEST_WINDOW=ON
cmake --build build
export CALVEDO_KEYRING_HOME
CALVEDO_KEYRING_HOME=$(mktemp -d)
# gnome-keyring keeps its files under XDG_DATA_HOME; a private folder keeps test runs apart.
exec dbus-run-session -- sh -c '
  export XDG_DATA_HOME="$CALVEDO_KEYRING_HOME"
  printf "calvedo-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  ctest --test-dir build --output-on-failure -j"$(nproc)"
'
