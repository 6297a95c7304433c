#!/usr/bin/env bash
# "Connect Sonos" in the running application signed in as root (the check's
# own user, or root in a user namespace of its own), with the web engine's
# sandbox left as it is: Chromium's sandbox does not start for root and the
# web engine would end the program, so the engine is not started, the panel
# shows again with a note that says what to do, as a screen reader reads
# it, and the application keeps running and quits cleanly. Started again
# with the sandbox turned off by the user (--no-sandbox among the engine's
# flags), the page opens.
set -u
app="$1"
support="$(dirname "$0")/../support"
source "$support/accessibility_bus.sh"
# A session bus of its own, where the accessibility bus is started.
on_own_session_bus "$@"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
# Debian's Python, where its libatspi binding is installed.
python=/usr/bin/python3
require_tools Xvfb openbox trayer xdotool xwininfo unshare "$python" /usr/libexec/at-spi-bus-launcher
start_x_display 1440x900

# The login page; it tells the server once it has loaded.
cat >"$home/page.html" <<'HTML'
<!doctype html>
<html><head><title>Sign in</title></head><body>
<input id="email">
<script>window.addEventListener('load', function () { new Image().src = '/ready?at=' + Date.now(); });</script>
</body></html>
HTML
"$python" "$support/sign_in_page.py" "$home" &
pids+=($!)
until_true test -s "$home/port" || fail "the page server did not start"
write_settings "sonosLogin=http://127.0.0.1:$(cat "$home/port")"
mkdir -p "$XDG_DATA_HOME/Roomwright"
cp "$support/../../resources/SonosSecrets.example.plist" "$XDG_DATA_HOME/Roomwright/SonosSecrets.plist"

start_tray_desktop
start_accessibility_bus

# Another user runs the application as root in a user namespace.
if [ "$(id -u)" -ne 0 ]; then
    printf '#!/bin/sh\nexec unshare --user --map-root-user "%s" "$@"\n' "$app" >"$home/as-root"
    chmod +x "$home/as-root"
    app="$home/as-root"
fi
# The web engine's own library frees with a size AddressSanitizer does not
# expect when its page goes.
export ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0"
start_roomwright QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
wait_for_panel_under_tray
alive() { kill -0 "$app_pid" 2>/dev/null; }

# Pressed as a screen reader presses it; the note it then tells.
PYTHONPATH="$support" timeout 60 "$python" - >"$home/note.txt" 2>"$home/reader.log" <<'PY' ||
from screen_reader import Reader
from screen_reader_checks import notes_shown

reader = Reader("roomwright")
since = reader.mark()
reader.act(reader.named("push button", "Connect Sonos"), "Press")
note = reader.wait_for(lambda: [n for n in notes_shown(reader, since) if n.startswith("Could not connect to Sonos.")],
                       "the note", timeout=40)
print(note[0])
PY
    { alive || fail "the application ended: $(grep -a "root" "$home/app.log")"; fail "no note: $(cat "$home/reader.log")"; }
note=$(cat "$home/note.txt")
expected="Could not connect to Sonos. The sign-in page does not open for the root user. Quit Roomwright and start it again as your own user."
[ "$note" = "$expected" ] || fail "the note reads: $note"
until_true mapped || fail "the panel did not show again after the sign-in"
# The engine's processes, had it started, would be the application's children.
pgrep -P "$app_pid" QtWebEngine >/dev/null && fail "the web engine started: $(pgrep -a -P "$app_pid")"
[ -e "$home/ready" ] && fail "the sign-in page opened"
# Still running: it quits as told.
kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "as root: $note"

# The user's own choice: the sandbox off, the page opens.
start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true" QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
wait_for_panel_under_tray
until_true where connectSonos >/dev/null || fail "the preview notice's Connect Sonos was not drawn"
click connectSonos
# A busy machine can take long to start the web engine; the log says at
# once when the view is not made.
page_loaded() { test -e "$home/ready"; }
refused() { grep -aq "The sign-in web view is not started" "$home/app.log"; }
for _ in $(seq 1 12); do until_true eval 'page_loaded || refused' && break; done
page_loaded || fail "the sign-in page did not open with the sandbox turned off"
kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "as root with --no-sandbox: the sign-in page opened"
