#!/usr/bin/env bash
# Builds everything and runs every test: the README's first command (the program's build alone, its window under
# Xvfb), every file compiled alone, the C++ unit and integration tests, the conformance suites, the page's tests
# and the window's tests (the window's test build, each suite under its own Xvfb). The credential-store tests
# need a session bus with an unlocked keyring, so CTest runs inside a private D-Bus session with its own
# gnome-keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
# The includes of src/ run down the floors: checked first, since that needs no build.
./scripts/check-floors.sh
# The Windows build (scripts/test-win.sh) runs after the Linux suite; CALVEDO_WINDOWS_BUILD=0 leaves it out.
# Its libraries are built alongside the Linux build: their configure scripts run one check at a time.
windows=${CALVEDO_WINDOWS_BUILD:-1}
export CALVEDO_WINDOWS_BUILD=$windows
./scripts/setup-debian.sh
if [ "$windows" = 1 ]; then
    mkdir -p build-windeps
    ./scripts/build-win-deps.sh >build-windeps/build.log 2>&1 &
    deps=$!
fi
# The README's first command, before anything else is built: on a fresh clone its build is the first, so this
# shows that building the program alone suffices to open the window, and that it builds no test program.
./scripts/check-run.sh
# A unity build (the default preset): files are compiled in batches, so the shared headers are parsed once per
# batch instead of once per file (the Windows build on two cores: 8:48 before, 3:30 after). Two files of a batch
# share their unnamed namespaces: a name defined in both is a compile error here, and one of them takes a name
# of its own. The program's own command uses the same folder and options, so either reuses the other's build.
cmake --preset default
# A file of a batch can also use what a neighbour included before it, which an editor or a build without
# batches then fails on: every file is compiled alone once, front end only.
node scripts/check-includes.mjs build
cmake --build --preset default
export CALVEDO_KEYRING_HOME
CALVEDO_KEYRING_HOME=$(mktemp -d)
# gnome-keyring keeps its files under XDG_DATA_HOME; a private folder keeps test runs apart.
dbus-run-session -- sh -c '
  export XDG_DATA_HOME="$CALVEDO_KEYRING_HOME"
  printf "calvedo-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon returns before it has taken its name on the bus; a first test that asked in between would make
  # the bus start a second daemon, whose keyring nobody unlocked.
  if ! gdbus wait --session --timeout 30 org.freedesktop.secrets; then
    echo "gnome-keyring-daemon did not take org.freedesktop.secrets on the test session bus within 30 s" >&2
    exit 1
  fi
  ctest --preset default -j"$(nproc)"
'

if [ "$windows" = 1 ]; then
    if ! wait "$deps"; then
        tail -30 build-windeps/build.log
        exit 1
    fi
    CALVEDO_WIN_DEPS_READY=1 ./scripts/test-win.sh
fi
