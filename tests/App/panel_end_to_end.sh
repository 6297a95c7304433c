#!/usr/bin/env bash
# The running application on its own X server with a window manager
# (openbox) and a tray (trayer): the panel maps below the tray icon, the icon
# hides and shows it, a click elsewhere and Escape hide it, a second start
# with a link shows it, the window is above, on all desktops and out of the
# taskbar, and the widget's snapshot file holds the preview room and track.
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
require_tools Xvfb openbox trayer xdotool xwininfo xprop
start_x_display 1440x900

fail() { echo "FAIL: $*"; echo "--- roomwright log"; cat "$home/app.log"; exit 1; }

openbox --sm-disable >"$home/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 25 --SetDockType true --SetPartialStrut true \
    >"$home/trayer.log" 2>&1 &
pids+=($!)
until_true xdotool search --classname trayer >/dev/null || fail "trayer did not start"

"$app" -RoomwrightDemo >"$home/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

panel_window() {
    local id
    for id in $(xdotool search --name '^Roomwright$' 2>/dev/null); do
        xwininfo -id "$id" | grep -q 'Width: 340' && { echo "$id"; return 0; }
    done
    return 1
}
until_true panel_window >/dev/null || fail "no panel window"
panel=$(panel_window)
mapped() { xwininfo -id "$panel" | grep -q 'Map State: IsViewable'; }
unmapped() { ! mapped; }
geometry() { xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2} END {print x+0, y+0, w+0, h+0}'; }

until_true mapped || fail "the panel did not show at start"

# The tray icon: the small window the tray holds at its right end.
tray_icon() {
    local id x y w h
    # Windows inside the tray are not matched by a name search: look at all.
    for id in $(xdotool search --name '' 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = Roomwright ] || continue
        read -r x y w h <<<"$(geometry "$id")"
        [ "$w" -lt 40 ] && [ "$h" -lt 40 ] && [ "$w" -gt 4 ] && [ "$x" -gt 1000 ] && { echo "$id"; return 0; }
    done
    return 1
}
until_true tray_icon >/dev/null || fail "no tray icon"
icon=$(tray_icon)
read -r ix iy iw ih <<<"$(geometry "$icon")"
icon_x=$((ix + iw / 2)); icon_y=$((iy + ih / 2))

# Placed 8 points below the tray and held 8 points inside the right edge.
placed() {
    read -r px py pw ph <<<"$(geometry "$panel")"
    [ "$py" -eq $((25 + 8)) ] && [ $((px + pw)) -eq $((1440 - 8)) ]
}
until_true placed || fail "panel at $(geometry "$panel"), icon at $ix $iy $iw $ih"

state=$(xprop -id "$panel" _NET_WM_STATE _NET_WM_DESKTOP)
for want in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR "= 4294967295"; do
    grep -q -- "$want" <<<"$state" || fail "missing $want in: $state"
done

xdotool mousemove "$icon_x" "$icon_y" click 1
until_true unmapped || fail "a click on the icon did not hide the panel"
xdotool mousemove "$icon_x" "$icon_y" click 1
until_true mapped || fail "a second click on the icon did not show the panel"

xdotool mousemove 300 600 click 1
until_true unmapped || fail "a click elsewhere did not hide the panel"

xdotool mousemove "$icon_x" "$icon_y" click 3
until_true mapped || fail "a right click on the icon did not show the panel"
xdotool key Escape
until_true unmapped || fail "Escape did not hide the panel"

"$app" 'roomwright://controller' >"$home/second.log" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the second start exited with $status: $(cat "$home/second.log")"
until_true mapped || fail "the link did not show the panel"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance went away"

snapshot="$XDG_DATA_HOME/HX414141QV.com.quon.roomwright/controller-widget.json"
has_snapshot() { grep -q '"room":"Living Room"' "$snapshot" 2>/dev/null && grep -q '"title":"Night Window"' "$snapshot"; }
until_true has_snapshot || fail "snapshot: $(cat "$snapshot" 2>/dev/null)"
[ "$(stat -c %a "$snapshot")" = 600 ] || fail "snapshot mode $(stat -c %a "$snapshot")"

# Space on the playing screen pauses the preview room; the file follows.
grep -q '"playing":true' "$snapshot" || fail "the preview room is not playing: $(cat "$snapshot")"
xdotool key space
paused() { grep -q '"playing":false' "$snapshot"; }
until_true paused || fail "the snapshot did not follow the pause: $(cat "$snapshot")"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "panel placed, toggled, dismissed, reopened by a link; snapshot written"
