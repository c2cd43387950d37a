#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs each of them; every benchmark prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALVEDO_BUILD_TESTS=OFF -DCALVEDO_BUILD_PAGE=OFF
cmake --build build-release
for bench in build-release/*_bench; do
  echo "== ${bench##*/}"
  "$bench"
done
