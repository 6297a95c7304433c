#!/usr/bin/env bash
# The running application with a window manager (openbox) and a tray that
# misses the icon's first requests to be taken in (forgetful_tray.py): the
# icon asks again, and the tray takes it in on a later request.
set -u
app="$1"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
require_tools Xvfb openbox xdotool xwininfo xprop python3
start_x_display 1440x900
start_window_manager
python3 "$support/forgetful_tray.py" >"$home/tray.log" 2>&1 &
pids+=($!)
until_true grep -q '^ready' "$home/tray.log" || fail "the tray did not start: $(cat "$home/tray.log")"

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
until_true grep -q '^took ' "$home/tray.log" ||
    fail "the tray never took the icon in: $(tr '\n' ';' <"$home/tray.log")"
until_true tray_took_icon || fail "the application does not see the icon in the tray: $(tr '\n' ';' <"$home/tray.log")"
echo "the tray took the icon in after: $(tr '\n' ';' <"$home/tray.log")"
