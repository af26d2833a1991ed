#!/bin/sh
# Starts the real program on a virtual X display with a private home, waits
# (bounded) until its window "Orvanta Plugins Manager" exists, asks it to stop
# with SIGTERM and expects it to end normally with status 0.
# Usage: window-start.sh PROGRAM SCRATCH-FOLDER. Exits 77 (skipped) when
# Xvfb or xwininfo is missing.
set -eu
program="$1"
scratch="$2"
command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1 || exit 77

mkdir -p "$scratch"
home=$(mktemp -d "$scratch/window-start.XXXXXX")
server=
finish() {
    if [ -n "$server" ]; then
        kill -TERM "$server" 2>/dev/null
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap finish EXIT
# What the X server said, for a start that failed.
serverLog() {
    echo "--- Xvfb:" >&2
    cat "$home/xvfb.log" >&2
}
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
# The window clears the user's unheld package folders in the temporary
# folder when it starts; it must not reach the machine's own.
mkdir -m 0700 "$home/tmp"
export TMPDIR="$home/tmp"
# No session bus: nothing of the user's desktop is reached.
mkdir -m 0700 "$home/runtime"
export XDG_RUNTIME_DIR="$home/runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus"
export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 calls strndup on a keymap name that is bounded by its
# length, not terminated; that is legal, but the sanitizer's strict string
# checks take it for an overflow. The program's own code keeps every other
# check.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0"

# The server picks a free display itself and names it only once it accepts
# clients, so neither a busy machine nor a second test run can take the
# display from under the program. Without -noreset it would reset whenever
# its last client leaves: a look for the window that ends before the
# program has connected would close the program's connection.
mkfifo -m 0600 "$home/display"
Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp 3>"$home/display" >"$home/xvfb.log" 2>&1 &
server=$!
display=
read -r display <"$home/display" || true
if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    serverLog
    exit 1
fi
export DISPLAY=":$display"

"$program" &
pid=$!
tries=0
until xwininfo -root -tree | grep -q "\"Orvanta Plugins Manager\""; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended before its window appeared" >&2
        wait "$pid" || true
        serverLog
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
        echo "no window titled \"Orvanta Plugins Manager\" within 60 s" >&2
        kill -KILL "$pid"
        exit 1
    fi
    sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
echo "the program ended with status $status"
exit "$status"
