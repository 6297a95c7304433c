#!/usr/bin/env bash
# The panel from the keyboard in the running application, on its own X
# server with a window manager (openbox) and a tray (trayer): Tab brings the
# focus ring to the room button, and Return, which Space cannot be there (it
# plays and pauses), opens the rooms pane. Controls are found by what the
# application logs with QT_LOGGING_RULES="com.quon.app.ui.debug=true".
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo
start_x_display 1440x900

start_tray_desktop

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
wait_for_panel_under_tray

# Tab, one press at a time, each waited for, until the room button has the
# keyboard.
keyboard_lines() { grep -ac "has the keyboard" "$home/app.log"; }
keyboard_moved() { [ "$(keyboard_lines)" -gt "$1" ]; }
for _ in $(seq 1 30); do
    [ "$(keyboard_count roomTitle)" -gt 0 ] && break
    before=$(keyboard_lines)
    xdotool key Tab
    until_true keyboard_moved "$before" || fail "Tab moved the keyboard nowhere"
done
[ "$(keyboard_count roomTitle)" -gt 0 ] || fail "Tab never reached the room button"
# The ring stands around the room button: on the button's centre and the
# ring's margin (3) wider than the button on every side.
ring_around_room_button() {
    local button ring bx by bw bh rx ry rw rh
    button=$(drawn roomTitle) && ring=$(drawn focusRing) || return 1
    read -r bx by bw bh <<<"$button"
    read -r rx ry rw rh <<<"$ring"
    [ "$rx" -eq "$bx" ] && [ "$ry" -eq "$by" ] && [ "$rw" -eq $((bw + 6)) ] && [ "$rh" -eq $((bh + 6)) ]
}
until_true ring_around_room_button ||
    fail "the focus ring is not drawn around the room button: ring $(drawn focusRing), button $(drawn roomTitle) (x y width height)"

xdotool key Return
until_true where roomControlPane >/dev/null || fail "Return on the room button did not open the rooms pane"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "Tab reached the room button and Return opened the rooms pane"
