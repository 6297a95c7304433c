#!/usr/bin/env bash
# The running application started where a StatusNotifier tray (with its
# host) and an embedding tray both run already, as on Plasma with its bridge
# from embedded icons to StatusNotifier items (xembedsniproxy): the icon
# shows on the StatusNotifier tray alone, and no request to take it in ever
# reaches the embedding tray, not even for a moment at the start, while the
# first look for a StatusNotifier tray is still under way; a click on the
# icon hides and shows the panel.
set -u
app="$1"
status_tray="$2"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
source "$support/status_tray.sh"
require_tools Xvfb openbox xdotool xwininfo xprop dbus-daemon python3
start_x_display 1440x900
start_window_manager
start_private_bus
start_status_tray
# Takes an icon in at its first request and logs every request it hears.
python3 "$support/forgetful_tray.py" 0 >"$home/embedding.log" 2>&1 &
pids+=($!)
until_true grep -q '^ready' "$home/embedding.log" || fail "the embedding tray did not start: $(cat "$home/embedding.log")"

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
until_true drawn_icon >/dev/null || fail "the StatusNotifier tray did not get the icon"
[ "$(tray_count '^item registered')" -eq 1 ] || fail "more than one item came to the tray: $(tray_lines)"
until_true mapped || fail "the panel did not show at start"
read -r icon_x icon_y <<<"$(status_icon_centre)" || fail "no place for the icon"

# A left click on the icon hides the panel, the next shows it again.
click_icon() {
    local before
    before=$(tray_count '^Activate .* answered')
    past_double_click
    xdotool mousemove "$icon_x" "$icon_y" click 1
    until_true_at_once eval '[ "$(tray_count "^Activate .* answered")" -gt "$before" ]' \
        || fail "the tray's Activate was not answered"
}
click_icon
until_true unmapped || fail "a click on the icon did not hide the panel"
click_icon
until_true mapped || fail "a second click on the icon did not show the panel"

# Seconds after the start, the embedding tray has heard no request.
if grep -q '^request \|^took ' "$home/embedding.log"; then
    fail "the icon was offered to the embedding tray: $(tr '\n' ';' <"$home/embedding.log")"
fi
grep -aq "com.quon.app.ui: an embedding tray runs: the icon stays out of it" "$home/app.log" \
    || fail "the application did not see the embedding tray"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "the icon showed on the StatusNotifier tray only and toggles the panel"
