#!/usr/bin/env bash
# The Windows build: cross-builds the back end, the command harness and the tests with mingw-w64, runs the
# test executable under wine (in a few processes at once, each a shard of the tests), then runs the
# harness main road of the Linux test executable against the Windows harness. Expects the Linux build in
# build/ (scripts/test.sh makes it first); set CALVEDO_WIN_DEPS_READY=1 when the dependencies are built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
prefix=$root/build-windeps/prefix
shards=${CALVEDO_WIN_SHARDS:-4}
log() { printf '[test-win %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

CALVEDO_WINDOWS_BUILD=1 ./scripts/setup-debian.sh
[ "${CALVEDO_WIN_DEPS_READY:-0}" = 1 ] || ./scripts/build-win-deps.sh "$prefix"
log "building"
# The windows preset: Release without debug information, in unity batches as the Linux build; its libraries
# are the ones in $prefix.
cmake --preset windows >/dev/null
# The Linux build compiles every portable file alone (scripts/check-includes.mjs); what only this build compiles
# is compiled alone here.
node scripts/check-includes.mjs build-win --mentioning _WIN32 src/platform/win tests/win
cmake --build --preset windows

# Tests that wine cannot settle, each for a reason of wine's own (see README).
wine_skips=(
    # Wine's Schannel checks no certificate unless the program hands it a CA file: the system trust path
    # accepts anything there.
    HttpClient.UntrustedCertificateIsRefused
    # Wine dispatches a stack overflow with 1,808 bytes of stack left and hangs there, whatever reserve the
    # thread asked for (SetThreadStackGuarantee), so no handler runs.
    WindowsFaults.StackOverflowOnAWorkerThreadLeavesTheMarker
)

work=$(mktemp -d)
front=
cleanup() {
    [ -z "$front" ] || kill "$front" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names the Windows files in Unix through the locale's character set: under the POSIX locale (a machine
# with no LANG) a name outside ASCII cannot be made at all.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
log "preparing a wine prefix"
# One server for the whole run, started before the prefix exists so that wineboot does not leave a
# short-lived one behind: each wine process then starts in a tenth of a second.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1

# The fake service's CA, made here with the Linux openssl: the tests under wine have none.
mkdir -p "$work/certs"
hosts=()
for key in CALVEDO_SITE CALVEDO_API_BASE CALVEDO_DOCS_SITE; do
    origin=$(sed -n "s/^$key:STRING=//p" build-win/CMakeCache.txt)
    host=${origin#*://}
    hosts+=("${host%%[:/]*}")
done
tests/support/make-test-ca.sh "$work/certs" "${hosts[@]}"
export CALVEDO_TEST_CERTS="Z:${work//\//\\}\\certs"
# The fake service serves plain HTTP under wine; its TLS is this front's, with the same server certificate.
mkfifo "$work/front-port"
node tests/support/tls-front.mjs "$work/certs/server.pem" "$work/certs/server.key" >"$work/front-port" &
front=$!
read -r CALVEDO_TLS_FRONT <"$work/front-port"
export CALVEDO_TLS_FRONT

filter="*"
if [ ${#wine_skips[@]} -gt 0 ]; then filter="-$(IFS=:; echo "${wine_skips[*]}")"; fi
log "running the tests under wine in $shards shards"
pids=()
for ((i = 0; i < shards; i++)); do
    # A shard that hangs under wine fails the run in bounded time instead of holding it.
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i timeout 900 wine build-win/calvedo_tests.exe --gtest_filter="$filter" \
        --gtest_brief=1 >"$work/shard-$i.log" 2>&1 &
    pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
    wait "${pids[$i]}" || status=1
done
passed=0 failed=0
for ((i = 0; i < shards; i++)); do
    log="$work/shard-$i.log"
    grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | grep -v ' listed below' || true
    n=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -1)
    # Brief output names each failed test once, with its time.
    f=$( (grep -E '^\[  FAILED  \] [A-Za-z].* \([0-9]+ ms\)' "$log" || true) | sort -u | wc -l)
    passed=$((passed + ${n:-0}))
    failed=$((failed + ${f:-0}))
    if ! grep -q '^\[  PASSED  \]' "$log"; then
        echo "shard $i ended without a summary:"
        tail -20 "$log"
        status=1
    fi
done

log "harness main road against the Windows harness"
CALVEDO_WINDOWS_HARNESS=$root/build-win/calvedo-cmd.exe build/calvedo_tests --gtest_brief=1 \
    --gtest_filter='MainRoadTest.*' >"$work/main-road.log" 2>&1 || status=1
grep -E '^\[  FAILED  \] [A-Za-z]' "$work/main-road.log" | grep -v ' listed below' || true
n=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$work/main-road.log" | tail -1)
f=$( (grep -E '^\[  FAILED  \] [A-Za-z].* \([0-9]+ ms\)' "$work/main-road.log" || true) | sort -u | wc -l)
passed=$((passed + ${n:-0}))
failed=$((failed + ${f:-0}))
[ "$status" = 0 ] || [ "$failed" -gt 0 ] || tail -30 "$work/main-road.log"
echo "windows: $passed passed, $failed failed, ${#wine_skips[@]} skipped"
exit $status
