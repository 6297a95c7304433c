#!/usr/bin/env bash
# The panel at a display scale (QT_SCALE_FACTOR, the second argument), on
# its own X server of the size given third, with a window manager (openbox)
# and a tray (trayer) along the top. At a fractional scale Qt may give the
# window a resize step of more than a pixel (2 at 1.5 and 1.75), and openbox
# rounds the window to it: the panel gets another size than the one it
# asked for. Whatever it gets, it draws (its light surface shows) and keeps
# drawing (its pixels change while the preview track plays). Every control
# of the playing screen, the music browser and the rooms pane lies whole in
# the panel, and the panel on the screen, or is brought there by the
# pointer on the panel's scroll bar, also where the screen is shorter than
# the playing screen; the wheel over the playing screen does not scroll it.
# With "spare" fourth, the screen leaves the panel a little shorter than the
# playing screen: it gives up its spare room and shows whole, unscrolled.
# The music browser, opened by a click or from the keyboard, shows its
# header and its room picker row whole without scrolling; no horizontal
# scroll bar ever shows. Once the browser closes the panel draws the playing
# screen again, and a click on its play key pauses the room and the key
# shows it. Controls are found by the positions the application logs (in
# points; clicks go to them in pixels at the scale).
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

# Every control named within the pointer's reach (panel_reach.py), the log
# read from offset $1 on; "--as-shown" after it: without scrolling.
reachable() {
    local since=$1
    shift
    PYTHONPATH="$support" python3 "$support/panel_reach.py" "$home/app.log" "$since" "$panel" "$scale" "$@"
}
playing_controls=(roomTitle morningNewsButton appOptions connectSonos exitPreview trackMediaToggle likeCurrentSong
    trackPosition playButton previousButton volumeDownButton sound-Volume volumeUpButton nextButton
    shuffleButton repeatButton musicButton conversationButton)
browser_bounds=(refreshSonosBrowse closeMusic "musicTab-For You" "musicTab-Your Library" "musicTab-Apple Music Catalog"
    "musicTab-Sonos Favorites" musicArtworkShowPlayer musicPlayPause musicNext musicRoomSelection)
rooms_controls=(closeRooms roomOptions roomSource selectAllRooms selectSourceRoom roomPlayback roomMute
    "sound-Group volume" "Living Room" "sound-Living Room volume" Kitchen "sound-Kitchen volume" Bedroom
    "sound-Bedroom volume")
# How many times the named control has been drawn somewhere new; true
# while that is more than $2.
times_drawn() { grep -ac "com.quon.app.ui: $1 at " "$home/app.log"; }
drawn_more() { [ "$(times_drawn "$1")" -gt "$2" ]; }
# Scrolls the panel back to its top by a click at its scroll bar's near end,
# where it shows; a click there finds nothing to scroll where it does not.
scroll_to_top() {
    local place x y w h
    place=$(drawn controllerScrollBar) || return 0
    read -r x y w h <<<"$place"
    xdotool mousemove --window "$panel" "$(pixels "$x")" "$(pixels $((y - h / 2 + 3)))" click 1
}

# The music browser opened by the command given after $1 (how, in words):
# it grows the panel, which draws it, and shows its header and its room
# picker row whole without scrolling; then its close button closes it.
browser_opened() {
    local how=$1 seen since said
    shift
    seen=$(times_drawn closeMusic)
    since=$(log_size)
    "$@"
    until_true wide || fail "the music browser opened $how did not grow the panel at the scale $scale: $(frame)"
    until_true walks_ended_since "$since" && until_true settled ||
        fail "the panel did not settle at the music browser's size: $(frame)"
    until_true shows_drawn || fail "the panel shows nothing at the music browser's size, at the scale $scale: $(frame)"
    until_true drawn_more closeMusic "$seen" || fail "the music browser's close button was not drawn"
    said=$(reachable "$since" --as-shown "${browser_bounds[@]}") ||
        fail "the music browser opened $how at the scale $scale on $screen: $said"
    echo "the music browser opened $how: $said"
    since=$(log_size)
    click closeMusic
    until_true narrow || fail "the panel did not shrink back at the scale $scale: $(frame)"
    until_true walks_ended_since "$since" && until_true settled || fail "the panel did not settle back: $(frame)"
}
# Tab to the Music key (which scrolls it into view on a short screen), then
# Return.
return_on_music_key() {
    PYTHONPATH="$support" python3 - "$home/app.log" "$panel" <<'WALK' || fail "Tab did not reach the Music key"
import sys

from keyboard_walk import main

sys.exit(main(sys.argv[1], sys.argv[2], lambda walk: walk.tab_to("musicButton", limit=40, check=False)))
WALK
    xdotool key Return
}

until_true mapped || fail "the panel did not show at start"
until_true tray_took_icon || fail "the tray did not take the icon"
until_true settled || fail "the panel did not settle: $(frame)"
until_true shows_drawn || fail "the panel shows nothing at the scale $scale: $(frame)"
keeps_drawing || fail "the panel does not change while the track plays, at the scale $scale: $(frame)"

said=$(reachable 0 "${playing_controls[@]}") || fail "the playing screen at the scale $scale on $screen: $said"
echo "the playing screen: $said"
# "spare" fourth: the panel is shorter here than the playing screen asks
# for, but not than the room the screen keeps once it gives up what its
# deck card can spare; it shows whole, with no scroll bar.
if [ "${4:-}" = spare ]; then
    read -r x y w h <<<"$(frame)"
    [ "$h" -lt "$(pixels 700)" ] || fail "the panel ($(frame)) is not shorter than the playing screen on $screen"
    said=$(reachable 0 --as-shown "${playing_controls[@]}") ||
        fail "the playing screen did not give up its spare room at the scale $scale on $screen: $said"
    ! grep -aq "com.quon.app.ui: controllerScrollBar at " "$home/app.log" ||
        fail "a scroll bar showed on the playing screen, which can give up the room it lacks, at the scale $scale on $screen: $(frame)"
    echo "the playing screen, shorter than it asks for, gives up its spare room: $said"
fi

# The wheel over the playing screen turns the volume, never scrolls it: the
# application says so of each of the three turns.
before=$(where playButton)
turns() { grep -ac "com.quon.app.ui: the wheel turns the volume by" "$home/app.log"; }
turned=$(turns)
read -r px py pw ph <<<"$(frame)"
xdotool mousemove --window "$panel" $((pw / 2)) $((ph / 2)) click 4 click 4 click 5
until_true eval '[ "$(turns)" -ge $((turned + 3)) ]' || fail "the wheel did not turn the volume at the scale $scale: $(($(turns) - turned)) of 3 turns"
[ "$(where playButton)" = "$before" ] || fail "the wheel scrolled the playing screen at the scale $scale: $(where playButton), was $before"

browser_opened "by a click" click musicButton
browser_opened "from the keyboard" return_on_music_key
keeps_drawing || fail "the panel does not change while the track plays after the music browser, at the scale $scale: $(frame)"

# The rooms pane.
seen=$(times_drawn closeRooms)
since=$(log_size)
click roomTitle
until_true drawn_more closeRooms "$seen" || fail "the rooms pane did not open at the scale $scale"
until_true walks_ended_since "$since" && until_true settled ||
    fail "the panel did not settle at the rooms pane's size: $(frame)"
said=$(reachable "$since" "${rooms_controls[@]}") || fail "the rooms pane at the scale $scale on $screen: $said"
echo "the rooms pane: $said"
scroll_to_top
until_true settled || fail "the panel did not settle: $(frame)"
since=$(log_size)
click closeRooms
until_true walks_ended_since "$since" && until_true settled || fail "the panel did not settle back: $(frame)"

! grep -aq "com.quon.app.ui: controllerHorizontalScrollBar at " "$home/app.log" ||
    fail "a horizontal scroll bar showed at the scale $scale on $screen"

until_true play_key_shows pause || fail "the play key shows $(play_key), not pause, at the scale $scale"
click playButton
until_true play_key_shows play || fail "after a click the play key shows $(play_key), not play, at the scale $scale"

shown=$(frame)
kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "at the scale $scale on $screen the panel ($shown) drew and kept drawing, every control of its screens within reach, and its play key paused"
