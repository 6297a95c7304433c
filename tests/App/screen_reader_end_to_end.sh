#!/usr/bin/env bash
# What a screen reader reads of the running application and what it can do
# with it, over the real AT-SPI bus (at-spi2-core's bus launcher on a session
# bus of the check's own), read with libatspi as Orca reads it: on each
# screen every control the keyboard reaches is named and has a control's
# role; the volumes and the track's position are numbers in the units shown;
# toggles, chosen tabs and chosen rooms are states that are told as they
# change; pickers and the room title say their value; a note that appears
# is a notification that shows; actions do what they are named.
set -u
app="$1"
support="$(dirname "$0")/../support"
# A session bus of its own, where the accessibility bus is started.
if [ -z "${SCREEN_READER_BUS:-}" ]; then
    exec env SCREEN_READER_BUS=1 dbus-run-session -- "$0" "$@"
fi
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
# Debian's Python, where its libatspi binding is installed.
python=/usr/bin/python3
require_tools Xvfb openbox trayer xdotool xwininfo "$python" /usr/libexec/at-spi-bus-launcher
"$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' ||
    fail "libatspi's Python binding is missing"

start_x_display 1440x900
start_tray_desktop

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$home/at-spi.log" 2>&1 &
pids+=($!)
a11y_bus_up() { gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress >/dev/null 2>&1; }
until_true a11y_bus_up || fail "the accessibility bus did not start: $(cat "$home/at-spi.log")"

start_roomwright QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
wait_for_panel_under_tray

PYTHONPATH="$support" timeout 120 "$python" "$support/screen_reader_checks.py" "${SCREEN_READER_CHECKS:-all}" ||
    fail "what a screen reader reads is wrong"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "a screen reader reads every screen's controls, their values and states, and drives them"
