#!/usr/bin/env bash
# The panel from the keyboard in the running application, on its own X
# server with a window manager (openbox) and a tray (trayer): Tab brings the
# focus ring to the room button, and Return, which Space cannot be there (it
# plays and pauses), opens the rooms pane. Controls are found by what the
# application logs with QT_LOGGING_RULES="com.quon.app.ui.debug=true", the
# ring on the screen's pixels (tests/support/keyboard_walk.py).
set -u
app="$1"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo python3
start_x_display 1440x900

start_tray_desktop

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
wait_for_panel_under_tray

# Tab, one press at a time, each waited for, until the room button has the
# keyboard; at each stop the pixels just outside the control turn to the
# ring's colour as it takes the focus (read off the screen before and after).
PYTHONPATH="$support" python3 - "$home/app.log" "$panel" <<'WALK' || fail "Tab did not bring the ring to the room button"
import sys

from keyboard_walk import main

sys.exit(main(sys.argv[1], sys.argv[2], lambda walk: walk.tab_to("roomTitle", limit=30)))
WALK

xdotool key Return
until_true where roomControlPane >/dev/null || fail "Return on the room button did not open the rooms pane"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "Tab reached the room button and Return opened the rooms pane"
