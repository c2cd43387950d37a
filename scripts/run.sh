#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
if [ -x build/calvedo-desktop ]; then
  exec build/calvedo-desktop "$@"
fi
# Until the window is built, the command harness is the program: one JSON command per line on stdin.
exec build/calvedo-cmd "$@"
