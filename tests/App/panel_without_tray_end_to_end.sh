#!/usr/bin/env bash
# The running application with a window manager (openbox) and no tray: the
# panel shows at once at the top right, 8 inside the screen's edges, and
# stays there while its content grows it to its size. A dock along the
# bottom that holds no tray leaves the shown panel where it is; shown anew
# (a second start after a click elsewhere), the panel stands at the bottom
# right, whole and 8 above the dock, where the desktop keeps its panels. It
# keeps that place when the dock goes and when a tray (trayer) starts and
# takes the icon.
set -u
app="$1"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo xprop
start_x_display 1440x900

start_window_manager

start_roomwright
frames=$(panel_frames 2 true) || fail "the panel did not show at start"
[ "$frames" = "$((1440 - 8 - 340)) 8 340 700" ] || fail "the panel showed as $(tr '\n' ';' <<<"$frames") instead of 340 × 700 at the top right"
grep -q "No system tray is running" "$home/app.log" || fail "no word about the missing tray"

# The work area's height, as the window manager publishes it.
workarea_height() { xprop -root _NET_WORKAREA 2>/dev/null | sed -nE 's/^[^=]*= *-?[0-9]+, *-?[0-9]+, *[0-9]+, *([0-9]+).*/\1/p'; }
workarea_height_is() { [ "$(workarea_height)" = "$1" ]; }

# A taskbar along the bottom, 40 high, with no tray in it.
python3 "$support/strut_dock.py" bottom 40 >"$home/dock.log" 2>&1 &
dock=$!
pids+=($dock)
until_true workarea_height_is 860 || fail "the window manager did not reserve the dock's band: $(desktop_report)"
# Nothing tells when the application has read the new work area: a panel
# that stays is watched for a second.
frames=$(panel_frames 1 true) || fail "the panel went away as the dock came"
[ "$frames" = "$((1440 - 8 - 340)) 8 340 700" ] || fail "the panel moved as a dock came clear of it: $(tr '\n' ';' <<<"$frames")"

xdotool mousemove 300 600 click 1
until_true unmapped || fail "a click elsewhere did not hide the panel"
"$app" >"$home/second.log" 2>&1 || fail "a second start failed: $(cat "$home/second.log")"
bottom_right="$((1440 - 8 - 340)) $((900 - 40 - 8 - 700)) 340 700"
frames=$(panel_frames 1 true) || fail "a second start did not show the panel"
[ "$frames" = "$bottom_right" ] ||
    fail "with a dock at the bottom the panel showed as $(tr '\n' ';' <<<"$frames") instead of 340 × 700 at the bottom right above it"

kill "$dock"
until_true workarea_height_is 900 || fail "the dock's band stayed reserved: $(desktop_report)"
frames=$(panel_frames 1 true) || fail "the panel went away as the dock went"
[ "$frames" = "$bottom_right" ] || fail "the panel moved as the dock went: $(tr '\n' ';' <<<"$frames")"

# A tray that starts while the panel shows takes the icon; the panel keeps
# its place (this tray takes no band of the screen that it would have to
# leave).
trayer --edge top --align right --widthtype request --height 25 >"$home/trayer.log" 2>&1 &
pids+=($!)
frames=$(panel_frames 5 tray_icon) || fail "the tray did not take the icon: $(desktop_report)"
[ "$frames" = "$bottom_right" ] || fail "the panel moved as the tray started: $(tr '\n' ';' <<<"$frames")"
echo "without a tray the panel shows at the top right, and at the bottom right above a dock there, and keeps its place as the dock goes and a tray starts"
