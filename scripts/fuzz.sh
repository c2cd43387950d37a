#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer and the sanitizers) and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# (60 seconds and every target by default). The corpora grow in build-fuzz/runs/corpus/; an input that
# breaks a property or crashes is kept in build-fuzz/runs/findings/ and makes the script fail: turn it into a
# unit test and mend it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
./scripts/setup-debian.sh
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
failed=()
for target in "${targets[@]}"; do
  echo "== $target: $seconds s"
  ./scripts/run-fuzz-target.sh "build-fuzz/$target" "$seconds" build-fuzz/runs >"build-fuzz/runs-$target.log" 2>&1 ||
    failed+=("$target")
  grep -E '^stat::number_of_executed_units|^property broken|^SUMMARY' "build-fuzz/runs-$target.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (logs in build-fuzz/runs-*.log, inputs in build-fuzz/runs/findings/)" >&2
  exit 1
fi
echo "fuzz: no findings"
