#!/usr/bin/env bash
# The running application taking its session for a Wayland one (as it runs
# on XWayland), beside a StatusNotifier tray (tests/tools/fake_status_tray.cpp)
# on a private session bus: it takes the keyboard; the panel shows where
# the tray's Activate says, whatever the pointer's place, and at the top
# right when the tray says nothing; its own menu made active keeps it;
# another window made active without a click hides it, and the tray's call
# for the click that did so leaves it hidden; a click on the icon still
# hides it; a second start shows it again.
set -u
app="$1"
status_tray="$2"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
source "$(dirname "$0")/../support/status_tray.sh"
require_tools Xvfb openbox xdotool xwininfo xprop xmessage dbus-daemon dbus-send
start_x_display 1440x900

start_window_manager
start_private_bus
start_status_tray

# Another application's window, for the panel to lose the activation to.
xmessage -geometry +100+500 -title "another application" "another application" &
pids+=($!)
until_true xdotool search --name "^another application$" >/dev/null || fail "xmessage did not show"
other=$(xdotool search --name "^another application$" | head -n1)

start_roomwright XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=roomwright-no-compositor QT_LOGGING_RULES="com.quon.app.ui.debug=true"
until_true drawn_icon >/dev/null || fail "the tray did not get the icon"
item=$(tray_lines | sed -nE 's/^item registered ([^ ]+) ([^ ]+)$/\1/p' | tail -n1)
[ -n "$item" ] || fail "no item registered"
until_true mapped || fail "the panel did not show at start"
# The panel takes the keyboard: Space pauses, which the tray's icon shows,
# and Escape hides it.
until_true panel_active || fail "the panel did not become the active window at start"
read -r _ playing _ <<<"$(drawn_icon)"
xdotool key space
paused_icon() { [ "$(drawn_icon | cut -d' ' -f2)" != "$playing" ]; }
until_true paused_icon || fail "Space did not pause (the panel does not have the keyboard)"
xdotool key Escape
until_true unmapped || fail "Escape did not hide the panel"

# An Activate without a place, the pointer at the top left: the top right,
# never the pointer's place.
activate() { dbus-send --session --type=method_call --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate "int32:$1" "int32:$2"; }
at_frame() { [ "$(geometry "$panel")" = "$1" ]; }
xdotool mousemove 300 10
activate 0 0
until_true mapped || fail "an Activate without a place did not show the panel"
until_true at_frame "1092 36 340 700" || fail "the panel stands at $(geometry "$panel"), not at the top right (1092 36 340 700)"

# A click on the icon hides it.
read -r icon_x icon_y <<<"$(status_icon_centre)"
past_double_click
xdotool mousemove "$icon_x" "$icon_y" click 1
until_true unmapped || fail "a click on the icon did not hide the panel"

# The tray's Activate with the pointer elsewhere (as one that left an X11
# window low on the screen).
xdotool mousemove 200 700
past_double_click
activate 1000 14
until_true mapped || fail "the tray's Activate did not show the panel"
until_true at_frame "830 36 340 700" || fail "the panel stands at $(geometry "$panel"), not under the Activate place (830 36 340 700)"

# Another window made active without a click hides the panel. A call
# from the tray just after is the click on the icon that made it so (on
# Wayland the icon's panel takes the activation first): the panel stays
# hidden, and the check shows it again by a second start instead.
until_true panel_active || fail "the panel shown by the tray did not become the active window"

# A window of our own made active (the panel's menu) leaves the panel, and
# so does the menu closing.
windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
menu_or_hidden() { unmapped || [ "$(windows)" -gt "$before" ]; }
before=$(windows)
click appOptions
until_true menu_or_hidden || fail "the panel's menu did not show"
mapped || fail "the panel hid as its menu showed"
xdotool key Escape
until_true eval '[ "$(windows)" -le "$before" ]' || fail "Escape did not close the panel's menu"
mapped || fail "the panel hid as its menu closed"
past_double_click
xdotool windowactivate "$other"
until_true_at_once unmapped || fail "the panel stayed when another window was made active"
activate 1000 14
# The point of this wait is to let time pass: the panel would show at once.
for _ in $(seq 1 10); do mapped && fail "the icon's click that took the activation from the panel showed it again"; sleep 0.1; done

"$app" >"$home/second.log" 2>&1
until_true mapped || fail "a second start did not show the panel: $(cat "$home/second.log")"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "on a Wayland session the panel goes where the tray says and hides when another window is made active"
