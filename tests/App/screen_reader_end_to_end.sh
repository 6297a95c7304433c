#!/usr/bin/env bash
# What a screen reader reads of the running application and what it can do
# with it, over the real AT-SPI bus (at-spi2-core's bus launcher on a session
# bus of the check's own), read with libatspi as Orca reads it: on each
# screen every control the keyboard reaches is named and has a control's
# role, and each screen says where the user is; the volumes, the track's
# position and the news time are numbers in the units shown (the time and
# the position also read as shown, "Time, 07:00", "1:49 of 3:34"); toggles,
# chosen tabs and chosen days are states that are told as they change;
# pickers and the room title say their value; a note or an empty state that
# appears, Apple Music results that arrive, and each action's result are
# notifications that show once, a burst of them read whole; the sign-in
# window is titled for the sign-in, its page shows its fields, Tab tells
# where it is and Escape closes it; starting Roomwright again gives the
# panel the keyboard on its first control; the desktop widget's texts and
# links are named; actions do what they are named
# (tests/support/screen_reader_checks.py).
set -u
app="$1"
host="$2"
support="$(dirname "$0")/../support"
source "$support/accessibility_bus.sh"
# A session bus of its own, where the accessibility bus is started.
on_own_session_bus "$@"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
# Debian's Python, where its libatspi binding is installed.
python=/usr/bin/python3
require_tools Xvfb openbox trayer xdotool xwininfo "$python" /usr/libexec/at-spi-bus-launcher
"$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' ||
    fail "libatspi's Python binding is missing"

start_x_display 1440x900

# The sign-in page, served on loopback: two labelled fields and a button.
cat >"$home/page.html" <<'HTML'
<!doctype html>
<html><head><title>Sign in</title></head><body>
<label for="email">Email</label> <input id="email">
<label for="password">Password</label> <input id="password" type="password">
<button>Sign in</button>
</body></html>
HTML
"$python" "$support/sign_in_page.py" "$home" &
pids+=($!)
until_true test -s "$home/port" || fail "the page server did not start"
write_settings "sonosLogin=http://127.0.0.1:$(cat "$home/port")"
mkdir -p "$XDG_DATA_HOME/Roomwright"
# Sign-in is not configured until the checks put the keys in place.
export SIGN_IN_KEYS="$(dirname "$0")/../../resources/SonosSecrets.example.plist"
export SIGN_IN_KEYS_AT="$XDG_DATA_HOME/Roomwright/SonosSecrets.plist"

start_tray_desktop

start_accessibility_bus

# The web engine's own library frees with a size AddressSanitizer does not
# expect when its page goes; it runs without its sandbox (the checks may run
# as root) and without a GPU.
export ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0"
start_roomwright QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
wait_for_panel_under_tray

# The desktop widget, showing the record the application writes.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_LOGGING_RULES="com.quon.app.widget*.debug=true" "$host" >"$home/host.log" 2>&1 &
pids+=($!)
until_true grep -q "showing the entry for" "$home/host.log" || fail "the widget showed no room: $(cat "$home/host.log")"

ROOMWRIGHT_APP="$app" PYTHONPATH="$support" timeout 240 "$python" "$support/screen_reader_checks.py" "${SCREEN_READER_CHECKS:-all}" ||
    fail "what a screen reader reads is wrong"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "a screen reader reads every screen's controls, their values and states, and drives them"
