#!/usr/bin/env bash
# Refreshes tests/conformance from the shared copy of the external suites beside the project.
# The copy is committed so that a clean clone tests the same cases without anything beside it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$here/../shared/conformance}
dst=$here/tests/conformance
rm -rf "$dst"
mkdir -p "$dst"
cp -r "$src/JSONTestSuite" "$src/dotenv" "$src/minisign-vectors" "$dst/"
mkdir -p "$dst/toml-test"
cp -r "$src/toml-test/tests" "$src/toml-test/LICENSE" "$src/toml-test/SOURCE.txt" "$src/toml-test/README.md" "$dst/toml-test/"
cp "$src/.gitattributes" "$dst/.gitattributes" 2>/dev/null || true
chmod -R u+w "$dst"
