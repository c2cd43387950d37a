#!/usr/bin/env bash
# Runs the model-based test of the tool-file engine for as long as asked: random sequences of the user's
# commands, hand edits, restarts, crashes and second program processes against the real command harness.
#   scripts/model-test.sh [--seed N] [--sequences N] [--steps N] [--jobs N] [--seconds N] [--keep-going]
#   scripts/model-test.sh --replay 'start ...; connect cc 1; ...' [--shrink-runs N] [--keep-home DIR]
# (by default 2,000 sequences of 30 steps on every core). A failing sequence is shrunk and printed as a
# --replay line. The test needs dbus-run-session and gnome-keyring: each worker runs its own keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh >/dev/null
# The test command's folder and options (CMakePresets.json): what it built is reused.
cmake --preset default >/dev/null
cmake --build --preset model-test
args=("$@")
if [ ${#args[@]} -eq 0 ] || [[ " ${args[*]} " != *" --replay "* && " ${args[*]} " != *" --sequences "* ]]; then
  args+=(--sequences 2000)
fi
if [[ " ${args[*]} " != *" --jobs "* && " ${args[*]} " != *" --replay "* ]]; then
  args+=(--jobs "$(nproc)")
fi
# The run uses copies of the two programs, so that the build folder can be rebuilt meanwhile.
copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT
cp build/calvedo_model_test build/calvedo-cmd "$copies"/
CALVEDO_HARNESS="$copies/calvedo-cmd" "$copies/calvedo_model_test" "${args[@]}"
