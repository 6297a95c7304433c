#!/usr/bin/env bash
# The running application on its own X server with a window manager
# (openbox) and a tray (trayer): the panel first maps where it stays, below
# the tray icon; the icon hides and shows it, a click elsewhere and Escape
# hide it, a second start with a link shows it, the window is above, on all
# desktops and out of the taskbar, and the widget's snapshot file holds the
# preview room and track.
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo xprop
start_x_display 1440x900

start_tray_desktop

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"

# The tray takes the icon in a moment after the start: the panel's first
# place must already be the one under it, and its first size the one it
# keeps. A tray slower than the application's wait (a busy machine) finds
# the panel at the top right of the work area, where it stays.
under_tray() { panel_below_tray; }
frames=$(panel_frames 2 under_tray) || fail "the panel did not show under the tray icon: $(geometry "$panel"); $(desktop_report)"

until_true tray_icon >/dev/null || fail "no tray icon"
icon=$(tray_icon)
read -r ix iy iw ih <<<"$(geometry "$icon")"
icon_x=$((ix + iw / 2)); icon_y=$((iy + ih / 2))

read -r px py pw ph <<<"$(geometry "$panel")"
[ "$pw $ph" = "340 700" ] || fail "the playing screen's panel is $pw × $ph, not 340 × 700"
expected="$px $py $pw $ph"
[ "$frames" = "$expected" ] || fail "the panel showed as $(tr '\n' ';' <<<"$frames") before it stood at $expected (x y width height)"

state=$(xprop -id "$panel" _NET_WM_STATE _NET_WM_DESKTOP)
for want in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR "= 4294967295"; do
    grep -q -- "$want" <<<"$state" || fail "missing $want in: $state"
done

xdotool mousemove "$icon_x" "$icon_y" click 1
until_true unmapped || fail "a click on the icon did not hide the panel"
past_double_click
xdotool mousemove "$icon_x" "$icon_y" click 1
until_true mapped || fail "a second click on the icon did not show the panel"
# A double click is one click.
past_double_click
xdotool mousemove "$icon_x" "$icon_y" click --repeat 2 --delay 80 1
until_true unmapped || fail "a double click on the icon did not hide the panel"
stays_hidden || fail "a double click on the icon hid the panel and showed it again"
past_double_click
xdotool mousemove "$icon_x" "$icon_y" click 1
until_true mapped || fail "a click on the icon after a double click did not show the panel"

xdotool mousemove 300 600 click 1
until_true unmapped || fail "a click elsewhere did not hide the panel"
past_double_click

xdotool mousemove "$icon_x" "$icon_y" click 3
until_true mapped || fail "a right click on the icon did not show the panel"
until_true panel_active || fail "the panel shown by a right click on the icon is not the active window"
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
until_true panel_active || fail "the panel shown by the link is not the active window"
xdotool key space
paused() { grep -q '"playing":false' "$snapshot"; }
until_true paused || fail "the snapshot did not follow the pause: $(cat "$snapshot")"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "panel placed, toggled, dismissed, reopened by a link; snapshot written"
