#!/usr/bin/env bash
# The music browser on a real X server: a click into the favourites search
# field gives it the keyboard, typed text reaches it, and the list narrows.
set -u
probe="$1"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
home=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

exec 5>"$home/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$home/display" ] && break; sleep 0.1; done
if [ ! -s "$home/display" ]; then echo "no X server could start"; exit 77; fi
export DISPLAY=":$(head -n1 "$home/display")"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

fail() { echo "FAIL: $*"; echo "--- probe log"; cat "$home/probe.log"; exit 1; }
until_true() { for _ in $(seq 1 200); do "$@" && return 0; sleep 0.1; done; return 1; }

"$probe" "$home/count" "$home/field" >"$home/probe.log" 2>&1 &
pids+=($!)
until_true test -s "$home/field" || fail "the browser did not show"
until_true test -s "$home/count" || fail "no favourites count"
before=$(cat "$home/count")
[ "$before" -gt 1 ] || fail "expected several favourites, saw $before"

read -r x y <"$home/field"
xdotool mousemove "$x" "$y" click 1
sleep 0.3
xdotool type --delay 30 "night"
narrowed() { after=$(cat "$home/count"); [ "$after" -ge 1 ] && [ "$after" -lt "$before" ]; }
until_true narrowed || fail "the list did not narrow: $before before, $(cat "$home/count") after typing"
echo "favourites shown: $before, after typing \"night\": $(cat "$home/count")"
