#!/usr/bin/env bash
# Builds the program and opens its window on the user's display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
exec build/calvedo-desktop "$@"
