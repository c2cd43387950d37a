#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs each of them; every benchmark prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
# Optimised as a release is, in a folder of its own (CMakePresets.json): the test command's build keeps
# debug information and its own flags.
cmake --preset bench
cmake --build --preset bench
for bench in build-release/*_bench; do
  echo "== ${bench##*/}"
  "$bench"
done
