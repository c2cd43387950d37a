#!/usr/bin/env bash
# Builds the program and the page it embeds, and opens its window on the user's display. The folder and its
# options are the test command's (CMakePresets.json), so either command reuses what the other built; this one
# builds neither the tests, nor the fuzz targets, nor the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake --preset default
cmake --build --preset program
exec build/calvedo-desktop "$@"
