#!/usr/bin/env bash
# The music browser in the running application, on its own X server with a
# window manager (openbox) and a tray (trayer): the tray icon opens the
# panel, the dial's play key pauses the preview room, the Music key opens
# the browser, and on its Sonos tab a click into the search field and the
# typed word "night" narrow the favourites. Controls are found by the
# positions the application logs with QT_LOGGING_RULES="com.quon.app.ui.debug=true".
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo
start_x_display 1440x900

start_tray_desktop

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"

# The panel shows at start; the icon hides it and opens it again.
wait_for_panel_under_tray
read -r ix iy iw ih <<<"$(geometry "$(tray_icon)")"
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
until_true unmapped || fail "a click on the icon did not hide the panel"
past_double_click
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
until_true mapped || fail "a click on the icon did not open the panel"

favourites() { grep -a "com.quon.app.ui: favourites shown:" "$home/app.log" | tail -n1 | awk '{print $NF}'; }

snapshot="$XDG_DATA_HOME/HX414141QV.com.quon.roomwright/controller-widget.json"
playing() { grep -q "\"playing\":$1" "$snapshot" 2>/dev/null; }
until_true playing true || fail "the preview room is not playing: $(cat "$snapshot" 2>/dev/null)"
until_true where playButton >/dev/null || fail "the play key was not drawn"
click playButton
until_true playing false || fail "the play key did not pause: $(cat "$snapshot")"

until_true where musicButton >/dev/null || fail "the Music key was not drawn"
click musicButton
until_true width_is 540 || fail "the music browser did not open: $(geometry "$panel")"
until_true where "musicTab-Sonos Favorites" >/dev/null || fail "the Sonos tab was not drawn"
click "musicTab-Sonos Favorites"
several() { [ "$(favourites)" -gt 1 ] 2>/dev/null; }
until_true several || fail "the Sonos tab shows no favourites: $(favourites)"
before=$(favourites)
until_true where musicSearch >/dev/null || fail "the search field was not drawn"
click_for_keyboard musicSearch
xdotool type --delay 30 "night"
narrowed() { after=$(favourites); [ "$after" -ge 1 ] && [ "$after" -lt "$before" ]; }
until_true narrowed || fail "the list did not narrow: $before before, $(favourites) after typing"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "play key paused the room; favourites shown: $before, after typing \"night\": $(favourites)"
