#!/usr/bin/env bash
# The running application beside a StatusNotifier tray that starts after it
# ("late") or before it ("early") (tests/tools/fake_status_tray.cpp, on a
# private session bus, clicked as KDE Plasma's is): the tray gets the icon,
# one item only (Qt's own never beside it), drawn so that it
# stands out from the dark strip, playing and paused told apart; a left or a
# right click on the icon hides the panel when it shows (and it stays
# hidden) and shows it when hidden; a click elsewhere hides it, also one
# that comes at once after the icon's click showed the panel; a tray that
# restarts gets the icon again; an embedding tray (trayer) gets the icon
# only while no StatusNotifier tray shows it.
set -u
app="$1"
status_tray="$2"
tray_starts="$3"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
source "$(dirname "$0")/../support/status_tray.sh"
require_tools Xvfb openbox trayer xdotool xwininfo xprop dbus-daemon
start_x_display 1440x900

start_window_manager
start_private_bus

if [ "$tray_starts" = early ]; then
    start_status_tray
    start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
else
    # No tray yet, as at a login where the application starts before the
    # desktop's panel.
    start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
    until_true mapped || fail "the panel did not show at start"
    grep -q "No system tray is running" "$home/app.log" || fail "no word about the missing tray"
    start_status_tray
fi
until_true drawn_icon >/dev/null || fail "the tray ($tray_starts) did not get the icon"
read -r kind playing standing <<<"$(drawn_icon)"
[ "$kind" = symbolic ] || fail "the tray drew a $kind icon, not the symbolic one it can tint"
[ "$standing" -ge 60 ] || fail "only $standing pixels of the icon stand out from the dark strip"
[ "$(tray_count '^item registered')" -eq 1 ] || fail "more than one item came to the tray: $(tray_lines)"
read -r icon_x icon_y <<<"$(status_icon_centre)" || fail "no place for the icon"

# The panel moves below the strip's band once the work area shrinks.
below_strip() { [ "$(geometry "$panel" | cut -d' ' -f2)" -ge 36 ]; }
until_true below_strip || fail "the panel did not move below the tray's band: $(geometry "$panel")"

# A click on the icon while the panel shows hides it, and nothing shows it
# again once the tray's call has been answered. A click elsewhere just
# after the icon's click showed the panel (well within the 250 ms in which
# the tray's call may still be matched to a press) hides it.
click_icon() {
    local button=$1 method=$2 before
    before=$(tray_count "^$method .* answered")
    past_double_click
    xdotool mousemove "$icon_x" "$icon_y" click "$button"
    until_true_at_once eval '[ "$(tray_count "^$method .* answered")" -gt "$before" ]' \
        || fail "the tray's $method was not answered"
}
for round in "1 Activate" "3 ContextMenu"; do
    read -r button method <<<"$round"
    click_icon "$button" "$method"
    until_true unmapped || fail "a click ($button) on the icon did not hide the panel"
    stays_hidden || fail "a click ($button) on the icon hid the panel and showed it again"
    click_icon "$button" "$method"
    until_true_at_once mapped || fail "a second click ($button) on the icon did not show the panel"
    xdotool mousemove 300 600 click 1
    until_true unmapped || fail "a click elsewhere at once after a click ($button) on the icon showed the panel did not hide it"
    click_icon "$button" "$method"
    until_true mapped || fail "a click ($button) on the icon after a click elsewhere did not show the panel"
done

# Space on the playing screen pauses: the tray draws the other icon.
until_true panel_active || fail "the panel shown by a click on the icon is not the active window"
xdotool key space
paused_icon() { [ "$(drawn_icon | cut -d' ' -f2)" != "$playing" ]; }
until_true paused_icon || fail "the icon did not change when the music paused"
read -r kind paused standing <<<"$(drawn_icon)"
[ "$standing" -ge 40 ] || fail "only $standing pixels of the paused icon stand out from the dark strip"

xdotool mousemove 300 600 click 1
until_true unmapped || fail "a click elsewhere did not hide the panel"

# The tray goes away and comes back: it gets the icon again.
stop_status_tray
start_status_tray
until_true drawn_icon >/dev/null || fail "the restarted tray did not get the icon"
[ "$(tray_count '^item registered')" -eq 1 ] || fail "more than one item came to the restarted tray: $(tray_lines)"
xdotool mousemove "$icon_x" "$icon_y" click 1
until_true mapped || fail "a click on the restarted tray's icon did not show the panel"

# An embedding tray beside it gets no second icon; once the StatusNotifier
# tray has gone, it gets the icon.
trayer --edge top --align right --widthtype request --height 25 >"$home/trayer.log" 2>&1 &
pids+=($!)
seen_tray() { grep -aq "com.quon.app.ui: an embedding tray runs" "$home/app.log"; }
until_true seen_tray || fail "the application did not see trayer start"
grep -aq "com.quon.app.ui: an embedding tray runs: the icon stays out of it" "$home/app.log" \
    || fail "the icon went to the embedding tray while the StatusNotifier tray shows it"
# Nor does it go there a moment later.
for _ in $(seq 1 10); do tray_icon >/dev/null && fail "the icon shows on both trays"; sleep 0.1; done
stop_status_tray
until_true tray_icon >/dev/null || fail "the embedding tray did not get the icon once the StatusNotifier tray went away"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "the tray ($tray_starts) got the icon, which toggles the panel and follows the music"
