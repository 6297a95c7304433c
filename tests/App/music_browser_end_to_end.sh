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
require_tools Xvfb openbox trayer xdotool xwininfo
start_x_display 1440x900

fail() { echo "FAIL: $*"; echo "--- roomwright log"; cat "$home/app.log"; exit 1; }

openbox --sm-disable >"$home/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 25 --SetDockType true --SetPartialStrut true \
    >"$home/trayer.log" 2>&1 &
pids+=($!)
until_true xdotool search --classname trayer >/dev/null || fail "trayer did not start"

QT_LOGGING_RULES="com.quon.app.ui.debug=true" "$app" -RoomwrightDemo >"$home/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

geometry() { xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2} END {print x+0, y+0, w+0, h+0}'; }
panel_window() {
    local id
    for id in $(xdotool search --name '^Roomwright$' 2>/dev/null); do
        xwininfo -id "$id" | grep -q 'Width: 340' && { echo "$id"; return 0; }
    done
    return 1
}
until_true panel_window >/dev/null || fail "no panel window"
panel=$(panel_window)
mapped() { xwininfo -id "$panel" | grep -q 'Map State: IsViewable'; }
unmapped() { ! mapped; }
width_is() { xwininfo -id "$panel" | grep -q "Width: $1\$"; }

tray_icon() {
    local id x y w h
    for id in $(xdotool search --name '' 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = Roomwright ] || continue
        read -r x y w h <<<"$(geometry "$id")"
        [ "$w" -lt 40 ] && [ "$h" -lt 40 ] && [ "$w" -gt 4 ] && [ "$x" -gt 1000 ] && { echo "$id"; return 0; }
    done
    return 1
}
until_true tray_icon >/dev/null || fail "no tray icon"
read -r ix iy iw ih <<<"$(geometry "$(tray_icon)")"

# The panel shows at start; the icon hides it and opens it again.
until_true mapped || fail "the panel did not show at start"
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
until_true unmapped || fail "a click on the icon did not hide the panel"
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
until_true mapped || fail "a click on the icon did not open the panel"

# The last position logged for a control: "x y" in the panel's coordinates.
where() {
    grep -a "com.quon.app.ui: $1 at " "$home/app.log" | tail -n1 | sed -E 's/.* at (-?[0-9]+) (-?[0-9]+)$/\1 \2/' | grep .
}
click() {
    local x y
    read -r x y <<<"$(where "$1")" || fail "no position for $1"
    xdotool mousemove --window "$panel" "$x" "$y" click 1
}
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
click musicSearch
sleep 0.3
xdotool type --delay 30 "night"
narrowed() { after=$(favourites); [ "$after" -ge 1 ] && [ "$after" -lt "$before" ]; }
until_true narrowed || fail "the list did not narrow: $before before, $(favourites) after typing"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "play key paused the room; favourites shown: $before, after typing \"night\": $(favourites)"
