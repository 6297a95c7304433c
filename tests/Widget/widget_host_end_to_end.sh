#!/usr/bin/env bash
# The widget host on its own X server with a window manager (openbox): it
# shows the record file's room, re-reads it on the application's reload
# request and not on a request for another kind, and its window is below
# the others and out of the taskbar and the pager. Without its plugin it
# says so and exits.
set -u
host="$1"
probe="$2"
source "$(dirname "$0")/../support/x_display.sh"
require_tools Xvfb openbox xdotool xprop
start_x_display 1024x768

fail() { echo "FAIL: $*"; echo "--- host log"; cat "$home/host.log"; exit 1; }

openbox --sm-disable >"$home/openbox.log" 2>&1 &
pids+=($!)

container="$XDG_DATA_HOME/HX414141QV.com.quon.roomwright"
mkdir -p "$container" && chmod 700 "$container"
write_room() {
    printf '{"room":"%s","title":"Night Window","artist":"A","playing":true,"picks":[],"updated":819171671}' "$1" \
        >"$container/next.json" && mv "$container/next.json" "$container/controller-widget.json"
}
shown() { grep -c "showing the entry for $1" "$home/host.log"; }

write_room Kitchen
QT_LOGGING_RULES="com.quon.app.widget*.debug=true" "$host" >"$home/host.log" 2>&1 &
host_pid=$!
pids+=($host_pid)
until_true grep -q "showing the entry for Kitchen" "$home/host.log" || fail "the host did not show the record"

host_window() { xdotool search --pid "$host_pid" --name '^Roomwright$' 2>/dev/null | head -n1 | grep .; }
until_true host_window >/dev/null || fail "no host window"
window=$(host_window)
has_states() {
    state=$(xprop -id "$window" _NET_WM_STATE)
    for want in _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER _NET_WM_STATE_BELOW; do
        grep -q -- "$want" <<<"$state" || return 1
    done
}
until_true has_states || fail "window states: $(xprop -id "$window" _NET_WM_STATE)"

# Another kind is read and ignored: the changed file is not shown.
write_room Study
until_true "$probe" OtherKind || fail "the reload socket did not take a request"
until_true grep -q "ignored a line" "$home/host.log" || fail "the request for another kind was not read"
[ "$(shown Study)" -eq 0 ] || fail "a request for another kind reloaded the widget"
[ "$(shown Kitchen)" -eq 1 ] || fail "a request for another kind reloaded the widget"

"$probe" || fail "the reload request found no host"
until_true grep -q "showing the entry for Study" "$home/host.log" || fail "the reload request did not re-read the record"

kill -TERM "$host_pid"

# A host without its plugin next to it or in the installed folder.
mkdir "$home/bin" && cp "$host" "$home/bin/"
timeout 20 "$home/bin/$(basename "$host")" >"$home/alone.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "without its plugin the host exited with $status: $(cat "$home/alone.log")"
grep -q "widget plugin .* was not found in" "$home/alone.log" || fail "no clear message: $(cat "$home/alone.log")"
echo "host shows the record, reloads on its kind only, stays below and out of the taskbar; a missing plugin is named"
