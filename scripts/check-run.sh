#!/usr/bin/env bash
# The README's first command as a user meets it: runs scripts/run.sh on a private X display (Xvfb with
# openbox) and checks that its build made no test program, fuzz target or benchmark, that the program's window
# shows, and that the page in it starts and calls the back end (its update check lands in the log). Then ends
# the program. On a fresh clone this is the first build, so it proves that the program's build alone suffices.
#   scripts/check-run.sh [SECONDS]      (bound on the whole run, build included; default 2400)
# The program runs with a home of its own, no session bus and every request sent to a closed proxy, so that it
# touches neither the user's files, keyring and running window nor the network. npm still uses the user's
# settings and cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
bound=${1:-2400}
# Once the program has started, the window and the page's first call come within seconds.
window_bound=${CALVEDO_CHECK_WINDOW_SECONDS:-90}
log() { printf '[check-run %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# Xvfb, openbox and xdotool come from the same list the first command installs.
./scripts/setup-debian.sh >/dev/null

work=$(mktemp -d)
xvfb= openbox= session=
end_process() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 20; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}
cleanup() {
    # The command runs in a session of its own: its build, then the program and the web view's processes. Ninja
    # runs each job in a process group of its own and ends them when it is told to end, given the time.
    if [ -n "$session" ]; then
        kill -TERM -- "-$session" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            [ -n "$(ps -o pid= -s "$session")" ] || break
            sleep 0.1
        done
        for pid in $(ps -o pid= -s "$session"); do kill -KILL "$pid" 2>/dev/null || true; done
    fi
    [ -z "$openbox" ] || end_process "$openbox"
    [ -z "$xvfb" ] || end_process "$xvfb"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "check-run: Xvfb did not start" >&2; exit 1; }
display=:$(head -1 "$work/display")
DISPLAY=$display openbox --sm-disable >/dev/null 2>&1 &
openbox=$!
for ((i = 0; i < 100; i++)); do
    xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

home=$work/home
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
program_log="$home/.local/share/Calvedo Desktop/logs/desktop.log"
touch "$work/before"
log "scripts/run.sh on display $display (its output in $work/run.log while it runs)"
started=$(date +%s%N)
# setsid makes the command the leader of a session, so that ending the session ends all it started.
(
    # The command's status is what this records, whatever it is.
    set +e
    # npm keeps its settings and downloads where the user's are; everything else is in the temporary home.
    export npm_config_cache=${npm_config_cache:-${HOME:-/root}/.npm}
    export npm_config_userconfig=${npm_config_userconfig:-${HOME:-/root}/.npmrc}
    # The program's requests go to a closed port through ALL_PROXY, which libcurl reads and npm does not: the
    # build before it still reaches the npm registry (through the user's own proxy, if one is set).
    env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE \
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$display" GDK_BACKEND=x11 \
        NO_AT_BRIDGE=1 all_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9 \
        setsid bash -c 'echo $$ >"$0"; exec ./scripts/run.sh' "$work/session" </dev/null >"$work/run.log" 2>&1
    echo $? >"$work/exit"
) 2>/dev/null &
for ((i = 0; i < 100; i++)); do
    [ -s "$work/session" ] && break
    sleep 0.1
done
session=$(cat "$work/session")

elapsed() { echo $((($(date +%s%N) - started) / 1000000000)); }
failed() {
    echo "check-run: $1" >&2
    tail -40 "$work/run.log" >&2
    exit 1
}
program_at= window_at= page_at=
while [ -z "$page_at" ]; do
    sleep 0.5
    if [ -s "$work/exit" ]; then
        failed "scripts/run.sh ended with status $(cat "$work/exit") after $(elapsed) s, and no window showed"
    fi
    [ "$(elapsed)" -lt "$bound" ] || failed "no window within $bound s"
    if [ -z "$program_at" ]; then
        # run.sh hands its process to the program (exec) once the build is done.
        [ "$(readlink "/proc/$session/exe" 2>/dev/null)" = "$root/build/calvedo-desktop" ] || continue
        program_at=$(elapsed)
        log "built in $program_at s; the program started"
    fi
    if [ $(($(elapsed) - program_at)) -ge "$window_bound" ]; then
        [ -n "$window_at" ] || failed "the program started, but no window showed within $window_bound s"
        failed "the window showed, but its page did not call the back end within $window_bound s"
    fi
    if [ -z "$window_at" ]; then
        DISPLAY=$display xdotool search --onlyvisible --class '^calvedo-desktop$' >/dev/null 2>&1 || continue
        window_at=$(elapsed)
        log "the window showed $window_at s after the command started"
    fi
    # Every start of the page asks for updates once, through the bridge, and the back end logs it.
    grep -q ' update_check ' "$program_log" 2>/dev/null || continue
    page_at=$(elapsed)
done
log "the page started in the window and called the back end $page_at s after the command started"

# What the command built: nothing but the program, the libraries it links and the page's compressor.
built=$(find build -newer "$work/before" -name '*.o' -path '*/CMakeFiles/*.dir/*' |
    sed -E 's|.*/CMakeFiles/([^/]+)\.dir/.*|\1|' | sort -u | tr '\n' ' ')
programs=$(find build -newer "$work/before" -type f -perm -u+x ! -path '*/CMakeFiles/*' ! -name '*.sh' |
    sed 's|^build/||' | sort | tr '\n' ' ')
log "compiled: ${built:-nothing (already built)}; programs made: ${programs:-none}"
for item in $built $programs; do
    case "$item" in
        *test* | *bench* | *fuzz* | calvedo-cmd) failed "the program's build also made $item" ;;
    esac
done
log "passed: window at $window_at s, page at $page_at s"
