#!/usr/bin/env bash
# The running application with a window manager (openbox) and no tray: the
# panel shows at once at the top right, 8 inside the screen's edges, and
# stays there while its content grows it to its size, and when a tray
# (trayer) starts and takes the icon.
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo xprop
start_x_display 1440x900

start_window_manager

start_roomwright
frames=$(panel_frames 2 true) || fail "the panel did not show at start"
[ "$frames" = "$((1440 - 8 - 340)) 8 340 700" ] || fail "the panel showed as $(tr '\n' ';' <<<"$frames") instead of 340 × 700 at the top right"
grep -q "No system tray is running" "$home/app.log" || fail "no word about the missing tray"

# A tray that starts while the panel shows takes the icon; the panel keeps
# its place (this tray takes no band of the screen that it would have to
# leave).
trayer --edge top --align right --widthtype request --height 25 >"$home/trayer.log" 2>&1 &
pids+=($!)
frames=$(panel_frames 5 tray_icon) || fail "the tray did not take the icon: $(desktop_report)"
[ "$frames" = "$((1440 - 8 - 340)) 8 340 700" ] || fail "the panel moved as the tray started: $(tr '\n' ';' <<<"$frames")"
echo "without a tray the panel shows at the top right and stays there, also when a tray starts"
