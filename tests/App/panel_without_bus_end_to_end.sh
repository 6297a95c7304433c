#!/usr/bin/env bash
# The running application in a session without a D-Bus session bus (as a
# minimal session started without one is), with a window manager (openbox)
# and no tray at first: it starts as it does without a StatusNotifier tray,
# the panel shows at the top right, and the log says why no such tray can
# show the icon. A tray that embeds icons (trayer) started while the panel
# shows takes the icon, and the panel moves to hang from it; a click on the
# icon hides the panel and the next shows it there again.
set -u
app="$1"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
source "$support/desktop_shell.sh"
desktop_logs=("$home/openbox.log" "$home/trayer.log")
require_tools Xvfb openbox trayer xdotool xwininfo xprop
start_x_display 1440x900
start_window_manager
# A bus address where no bus listens: libdbus then neither finds nor starts
# one.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus"

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
top_right="$((1440 - 8 - 340)) 8 340 700"
at_top_right() { [ "$(geometry "$panel")" = "$top_right" ]; }
until_true mapped && until_true at_top_right || fail "the panel did not show at the top right: $(geometry "$panel")"
grep -aq "No D-Bus session bus (.*): the tray icon shows only on a tray that embeds it." "$home/app.log" ||
    fail "no word about the missing bus"
grep -aq "No system tray is running" "$home/app.log" || fail "no word about the missing tray"
echo "without a bus: the panel at $(geometry "$panel")"

trayer --edge top --align right --widthtype request --height 25 --SetDockType true --SetPartialStrut true \
    >"$home/trayer.log" 2>&1 &
pids+=($!)
until_true tray_icon >/dev/null || fail "the tray did not take the icon: $(desktop_report)"
until_true panel_below_tray && keeps panel_below_tray ||
    fail "the panel did not move to hang from the icon: $(geometry "$panel"), the icon at $(geometry "$(tray_icon)")"
icon=$(tray_icon)
read -r ix iy iw ih <<<"$(geometry "$icon")"
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
until_true unmapped || fail "a click on the icon did not hide the panel"
past_double_click
xdotool click 1
until_true mapped && until_true panel_below_tray || fail "a click on the icon did not show the panel under it: $(geometry "$panel")"
echo "without a bus: the icon on the embedding tray, the panel under it at $(geometry "$panel")"
