#!/usr/bin/env bash
# When the panel of the running application hides and when it stays, click
# by click as a user meets each rule: first beside an embedding tray
# (trayer), then beside a StatusNotifier tray clicked as KDE Plasma's is
# (tests/tools/fake_status_tray.cpp, on a private session bus), whose calls
# the check also makes itself over D-Bus where it must choose their order or
# their moment. The application logs each decision ("click-away: …"); the
# check reads those lines where the panel looks the same either way.
set -u
app="$1"
status_tray="$2"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
source "$(dirname "$0")/../support/status_tray.sh"
require_tools Xvfb openbox trayer xdotool xwininfo xprop xmessage dbus-daemon dbus-send
start_x_display 1440x900

start_private_bus
start_tray_desktop
trayer_pid=${pids[-1]}

# Another application's window, away from the panel and the trays.
xmessage -buttons "" -geometry 300x120+100+600 "another application" >"$home/xmessage.log" 2>&1 &
pids+=($!)
until_true xdotool search --name "^xmessage$" >/dev/null || fail "xmessage did not show"
other=$(xdotool search --name "^xmessage$" | head -n1)

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
wait_for_panel_under_tray
icon=$(tray_icon)
read -r ix iy iw ih <<<"$(geometry "$icon")"
icon_x=$((ix + iw / 2)); icon_y=$((iy + ih / 2))

# How many of the application's lines say $1 so far; the lines after the
# first $2 (such a count) of them.
said() { grep -ac "click-away: $1" "$home/app.log"; }
said_more() { [ "$(said "$1")" -gt "$2" ]; }
lines_since() { grep -a "click-away: " "$home/app.log" | tail -n +"$(($1 + 1))"; }
# True when, in the lines after the first $1 decisions, a press and a
# tray's call were matched: the call came after its press waited, or first
# (the application may read the tray's call before the X server's press on
# a busy machine) and the press was taken for it.
matched_since() {
    lines_since "$1" | grep -qE "the tray's call is for the press that waited|a press taken for the tray's call before it"
}
decisions() { grep -ac "click-away: " "$home/app.log"; }
# True when the panel keeps the state `$1` (mapped or unmapped) for 1.5 s:
# the point of this wait is to let time pass, past the wait of a press
# elsewhere for the tray's call (250 ms, a second beside the icon) and the
# desktop's double-click time, after which a wrong decision would have
# shown.
keeps() {
    local end=$(($(date +%s%N) + 1500000000))
    while [ "$(date +%s%N)" -lt "$end" ]; do "$1" || return 1; sleep 0.1; done
}
click_at() { xdotool mousemove "$1" "$2" click "${3:-1}"; }

# --- An embedding tray.

# A press on the panel itself keeps it.
read -r px py pw ph <<<"$(geometry "$panel")"
click_at $((px + pw / 2)) $((py + 3))
keeps mapped || fail "a click on the panel hid it"

# A press on the icon the tray holds is the icon's click, never a press
# elsewhere: it hides the panel as one click on the icon.
before=$(decisions)
click_at "$icon_x" "$icon_y"
until_true unmapped || fail "a click on the embedded icon did not hide the panel"
lines_since "$before" | grep -q "a click on the icon hides the panel" \
    || fail "a click on the embedded icon did not hide the panel as the icon's click: $(lines_since "$before")"
lines_since "$before" | grep -q "a press elsewhere" \
    && fail "a press on the embedded icon was taken for a press elsewhere: $(lines_since "$before")"

# On X11 only presses tell: another application's window made active
# without a click leaves the panel.
past_double_click
click_at "$icon_x" "$icon_y"
until_true mapped || fail "a click on the embedded icon did not show the panel"
until_true panel_active || fail "the panel shown by a click on the icon is not the active window"
xdotool windowactivate "$other"
until_true eval '[ "$(active_window)" = "$((other))" ]' || fail "the other application's window did not become active"
keeps mapped || fail "on X11 the panel hid when another application's window became active without a click"

# The clicks of a double click are told by the X server's time, however
# late they reach the application: the second click of a double click
# reaching it after the double-click time is still part of the first,
# and two clicks further apart than it reaching it together are two. The
# application is stopped meanwhile, as a busy machine may hold it; the
# waits while it is stopped let time pass on the X server's clock.
past_double_click
click_at "$icon_x" "$icon_y"
until_true_at_once unmapped || fail "a click on the embedded icon did not hide the panel"
further=$(said "a further call of one double click")
kill -STOP "$app_pid"
click_at "$icon_x" "$icon_y"
sleep 0.6
kill -CONT "$app_pid"
until_true said_more "a further call of one double click" "$further" \
    || fail "the second click of a double click that reached the application late was not taken for part of it: $(lines_since 0 | tail -n 4)"
keeps unmapped || fail "the second click of a double click that reached the application late showed the panel"

past_double_click
toggles=$(said "a click on the icon")
kill -STOP "$app_pid"
click_at "$icon_x" "$icon_y"
sleep 0.5
click_at "$icon_x" "$icon_y"
kill -CONT "$app_pid"
until_true eval '[ "$(said "a click on the icon")" -ge $((toggles + 2)) ]' \
    || fail "two clicks half a second apart that reached the application together were not two clicks: $(lines_since 0 | tail -n 4)"
keeps unmapped || fail "two clicks that reached the application together left the panel shown"

# --- A StatusNotifier tray (trayer goes, the fake tray comes).
kill "$trayer_pid"
start_status_tray
until_true drawn_icon >/dev/null || fail "the StatusNotifier tray did not get the icon"
read -r icon_x icon_y <<<"$(status_icon_centre)" || fail "no place for the icon"
item=$(tray_lines | sed -nE 's/^item registered ([^ ]+) ([^ ]+)$/\1/p' | tail -n1)
[ -n "$item" ] || fail "no item registered"
# The tray's call, made by the check (as the tray makes it, at a place on
# the screen), answered once the application has acted on it.
tray_call() {
    dbus-send --session --print-reply --type=method_call --dest="$item" /StatusNotifierItem \
        "org.kde.StatusNotifierItem.$1" "int32:$2" "int32:$3" >/dev/null || fail "the item did not answer $1"
}
# The strip of the tray away from the icon: presses there call nothing.
strip_y=14
show_by_icon() {
    past_double_click
    mapped || click_at "$icon_x" "$icon_y"
    until_true mapped || fail "a click on the icon did not show the panel"
}
hide_by_click_away() {
    mapped && click_at 700 500
    until_true unmapped || fail "a click elsewhere did not hide the panel"
}

# The tray tells of a click on the icon after its release: the press waits
# for the call and is the call's, and the panel hides once, by the icon's
# click. (The call may come up to a second after the release of a press
# where the tray told the icon is.)
show_by_icon
past_double_click
before=$(decisions)
click_at "$icon_x" "$icon_y"
until_true unmapped || fail "a click on the icon did not hide the panel"
keeps unmapped || fail "a click on the icon hid the panel and showed it again"
matched_since "$before" || fail "the tray's call after the release was not matched to its press: $(lines_since "$before")"
lines_since "$before" | grep -q "no tray call for the press elsewhere" \
    && fail "the press on the icon hid the panel before the tray's call came: $(lines_since "$before")"

# A slow tray's call, 300 ms after the release of a press where it tells
# the click was (beside the icon, within the pointer's slack of where the
# tray told it is, on a spot of the strip that calls nothing itself), is
# still that press's: a press there waits for its call for most of a
# second, as a busy machine may take.
show_by_icon
past_double_click
before=$(decisions)
click_at $((icon_x - 15)) "$strip_y"
# The point of this wait is to let time pass, as a slow tray takes it.
sleep 0.3
tray_call Activate $((icon_x - 15)) "$strip_y"
until_true unmapped || fail "a slow tray's call for a click did not hide the panel"
matched_since "$before" \
    || fail "a slow tray's call 300 ms after the release was not matched to its press: $(lines_since "$before")"

# A click elsewhere at once after the icon's click showed the panel hides
# it: the press is no call's.
show_by_icon
click_at 700 500
until_true unmapped || fail "a click elsewhere at once after the icon's click showed the panel did not hide it"

# A call that comes after a press elsewhere hid the panel (late, or where
# the tray told no place) is that press's click: the panel stays hidden.
show_by_icon
past_double_click
click_at $((icon_x - 60)) "$strip_y"
until_true_at_once unmapped || fail "a click on the tray's strip away from the icon did not hide the panel"
tray_call Activate $((icon_x - 60)) "$strip_y"
keeps unmapped || fail "a late call for the press that hid the panel showed it again"

# A double click whose second press comes after the first call and its
# 250 ms: the second press waits for its call, which, part of the double
# click, toggles nothing but keeps the press from hiding the panel.
past_double_click
further=$(said "a further call of one double click")
xdotool mousemove "$icon_x" "$icon_y" click --repeat 2 --delay 300 1
until_true said_more "a further call of one double click" "$further" \
    || fail "the second click of a double click 300 ms apart was not taken for part of it: $(lines_since 0 | tail -n 6)"
keeps mapped || fail "a double click with 300 ms between its clicks left the panel hidden"

# ContextMenu heard before its press: the press that follows at its place
# (within the pointer's slack, here 15 pixels beside it) is its own, also
# after a stray press there that no call was for; a press further away
# (60 pixels), or one that comes only after the call's 250 ms, is
# elsewhere and hides the panel.
hide_by_click_away
click_at $((icon_x - 15)) "$strip_y"
past_double_click
tray_call ContextMenu "$icon_x" "$icon_y"
click_at $((icon_x - 15)) "$strip_y"
keeps mapped || fail "the press after a ContextMenu heard before it, at its place, hid the panel: $(lines_since 0 | tail -n 4)"
grep -aq "a press taken for the tray's call before it" "$home/app.log" \
    || fail "the press after a ContextMenu was not taken for its own"
hide_by_click_away
past_double_click
tray_call ContextMenu "$icon_x" "$icon_y"
until_true_at_once mapped || fail "ContextMenu did not show the panel"
click_at $((icon_x - 60)) "$strip_y"
until_true unmapped || fail "a press 60 pixels from a ContextMenu's place just after it left the panel shown"
past_double_click
tray_call ContextMenu "$icon_x" "$icon_y"
until_true_at_once mapped || fail "ContextMenu did not show the panel"
# The point of this wait is to let time pass, past the 250 ms in which the
# press of a call heard before it may come.
sleep 0.4
click_at $((icon_x - 15)) "$strip_y"
until_true unmapped || fail "a press at a ContextMenu's place 400 ms after it left the panel shown"

# A click on the icon held down for more than a second: the press waits
# for the tray's call at its release, and the panel hides once.
show_by_icon
past_double_click
xdotool mousemove "$icon_x" "$icon_y" mousedown 1
# The point of this wait is to let time pass: the tray's call comes more
# than a second after the press.
sleep 1.2
xdotool mouseup 1
until_true unmapped || fail "a long click on the icon did not hide the panel"
keeps unmapped || fail "a long click on the icon hid the panel and showed it again"

# Something else shows the panel (a second start) while a press elsewhere
# is held: the panel stays once the button comes up.
show_by_icon
held=$(said "a press elsewhere waits for the tray's call")
xdotool mousemove 700 500 mousedown 1
until_true said_more "a press elsewhere waits for the tray's call" "$held" || fail "the press elsewhere was not heard"
kept=$(said "the panel is asked for")
"$app" >"$home/second.log" 2>&1
until_true said_more "the panel is asked for" "$kept" \
    || fail "the second start was not heard while the press was held: $(cat "$home/second.log")"
xdotool mouseup 1
keeps mapped || fail "a press elsewhere just before a second start showed the panel took it away again"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "each click-away rule held where a user meets it, on an embedding tray and a StatusNotifier one"
