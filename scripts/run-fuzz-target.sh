#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: run-fuzz-target.sh BINARY SECONDS WORK_DIR.
# The corpus grows in WORK_DIR/corpus/TARGET, seeded from the conformance suites and the test fixtures; an
# input that breaks a property or crashes is kept in WORK_DIR/findings/TARGET/ and the run fails.
set -euo pipefail
binary=$1
seconds=$2
work=$3
root="$(cd "$(dirname "$0")/.." && pwd)"
target=$(basename "$binary")

case "$target" in
  json_document_fuzz)
    seeds=(tests/conformance/JSONTestSuite/test_parsing tests/conformance/JSONTestSuite/test_transform
      tests/fixtures/jsonc tests/fixtures/doc tests/fixtures/tools/cc tests/fixtures/tools/cd
      tests/fixtures/tools/oc tests/fixtures/tools/gm tests/fixtures/tools/wb fuzz/seeds/json_depth) ;;
  toml_document_fuzz)
    seeds=(tests/conformance/toml-test/tests tests/fixtures/toml tests/fixtures/doc tests/fixtures/tools/cx
      tests/fixtures/tools/km) ;;
  env_document_fuzz | redaction_fuzz)
    seeds=(tests/conformance/dotenv tests/fixtures/tools/gm tests/fixtures/doc) ;;
  record_fuzz)
    seeds=(fuzz/seeds/record fuzz/seeds/json_depth) ;;
  outside_json_fuzz)
    seeds=(tests/conformance/JSONTestSuite/test_parsing fuzz/seeds/json_depth) ;;
  *)
    echo "run-fuzz-target: no seeds known for $target" >&2
    exit 2 ;;
esac

corpus="$work/corpus/$target"
findings="$work/findings/$target"
mkdir -p "$corpus" "$findings"
seed_dirs=()
for s in "${seeds[@]}"; do seed_dirs+=("$root/$s"); done
# libFuzzer's own limits: a slow input or a runaway allocation is a finding too.
exec "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus" "${seed_dirs[@]}"
