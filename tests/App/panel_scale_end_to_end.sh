#!/usr/bin/env bash
# The panel at a display scale (QT_SCALE_FACTOR, the second argument), on
# its own X server of the size given third, with a window manager (openbox)
# and a tray (trayer). At a fractional scale Qt may give the window a resize
# step of more than a pixel (2 at 1.5 and 1.75), and openbox rounds the
# window to it: the panel gets another size than the one it asked for.
# Whatever it gets, it draws (its light surface shows) and keeps drawing
# (its pixels change while the preview track plays); the music browser
# grows the panel and shows in it; once it closes the panel draws the
# playing screen again, and a click on its play key pauses the room and the
# key shows it. Controls are found by the positions the application logs
# (in points; clicks go to them in pixels at the scale).
set -u
app="$1"
scale="$2"
screen="$3"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo python3
start_x_display "$screen"

start_tray_desktop

panel_scale=$scale
start_roomwright QT_SCALE_FACTOR="$scale" QT_LOGGING_RULES="com.quon.app.ui.debug=true"

pixels_say() { PYTHONPATH="$support" python3 "$support/panel_pixels.py" "$@"; }
# The panel's rectangle on screen, "x y width height".
frame() { geometry "$panel"; }
shows_drawn() { read -r x y w h <<<"$(frame)" && pixels_say drawn "$x" "$y" "$w" "$h"; }
keeps_drawing() { read -r x y w h <<<"$(frame)" && pixels_say changes "$x" "$y" "$w" "$h" 5; }
# What the play key shows, "pause" or "play".
play_key() {
    local x y px py pw ph
    read -r x y <<<"$(where playButton)" || return 1
    read -r px py pw ph <<<"$(frame)"
    pixels_say play-key $((px + $(pixels "$x"))) $((py + $(pixels "$y")))
}
play_key_shows() { [ "$(play_key)" = "$1" ]; }
# The panel stands still: the same frame twice, a moment apart (it moves
# under the tray icon once the tray holds it, and walks to a new size).
settled() {
    local before
    before=$(frame)
    sleep 0.4
    [ "$(frame)" = "$before" ]
}
wide() { read -r x y w h <<<"$(frame)" && [ "$w" -gt "$(pixels 500)" ]; }
narrow() { read -r x y w h <<<"$(frame)" && [ "$w" -le "$(pixels 340)" ]; }

until_true mapped || fail "the panel did not show at start"
until_true tray_took_icon || fail "the tray did not take the icon"
until_true settled || fail "the panel did not settle: $(frame)"
until_true shows_drawn || fail "the panel shows nothing at the scale $scale: $(frame)"
keeps_drawing || fail "the panel does not change while the track plays, at the scale $scale: $(frame)"

until_true where musicButton >/dev/null || fail "the Music key was not drawn"
click musicButton
until_true wide || fail "the music browser did not grow the panel at the scale $scale: $(frame)"
until_true settled || fail "the panel did not settle at the music browser's size: $(frame)"
until_true shows_drawn || fail "the panel shows nothing at the music browser's size, at the scale $scale: $(frame)"
until_true where closeMusic >/dev/null || fail "the music browser's close button was not drawn"
click closeMusic
until_true narrow || fail "the panel did not shrink back at the scale $scale: $(frame)"
until_true settled || fail "the panel did not settle back: $(frame)"
keeps_drawing || fail "the panel does not change while the track plays after the music browser, at the scale $scale: $(frame)"

until_true play_key_shows pause || fail "the play key shows $(play_key), not pause, at the scale $scale"
click playButton
until_true play_key_shows play || fail "after a click the play key shows $(play_key), not play, at the scale $scale"

shown=$(frame)
kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "at the scale $scale the panel ($shown) drew and kept drawing before and after the music browser, and its play key paused"
