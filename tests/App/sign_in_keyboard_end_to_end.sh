#!/usr/bin/env bash
# The Sonos sign-in window in the running application, on its own X server
# with a window manager (openbox) and a tray (trayer), showing a local page
# with an e-mail and a password field (the setting services/sonosLogin points
# at a small server on loopback): a click into the e-mail field, typing, Tab
# and typing again fills both fields, as the page itself reports.
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo python3
start_x_display 1440x900

# The login page. Each change of a field is reported to the server, which
# keeps the last report in typed.txt.
cat >"$home/page.html" <<'HTML'
<!doctype html>
<html><head><title>Sign in</title>
<style>body { margin: 0 } input { position: absolute; left: 20px; width: 400px; height: 120px; font-size: 24px }</style>
</head><body>
<input id="email" style="top: 20px">
<input id="password" type="password" style="top: 200px">
<script>
function report() {
    new Image().src = '/typed?email=' + encodeURIComponent(email.value) + '&password='
        + encodeURIComponent(password.value) + '&at=' + Date.now();
}
email.addEventListener('input', report);
window.addEventListener('load', function () { new Image().src = '/ready?at=' + Date.now(); });
password.addEventListener('input', report);
</script>
</body></html>
HTML
python3 "$(dirname "$0")/../support/sign_in_page.py" "$home" &
pids+=($!)
until_true test -s "$home/port" || { echo "FAIL: the page server did not start"; exit 1; }
mkdir -p "$XDG_DATA_HOME/Roomwright"
write_settings "sonosLogin=http://127.0.0.1:$(cat "$home/port")"
cp "$(dirname "$0")/../../resources/SonosSecrets.example.plist" "$XDG_DATA_HOME/Roomwright/SonosSecrets.plist"

start_tray_desktop
# The web engine's own library frees with a size AddressSanitizer does not
# expect when its page goes; that is not this program's memory.
export ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0"
# The web engine runs without its sandbox (the checks may run as root) and
# without a GPU.
start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true" QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
wait_for_panel_under_tray
until_true where connectSonos >/dev/null || fail "the preview notice's Connect Sonos was not drawn"
click connectSonos

# The sign-in window: 480 wide, titled for the sign-in.
sign_in_window() {
    local id
    for id in $(xdotool search --name '^Sonos sign-in — Roomwright$' 2>/dev/null); do
        has_width "$id" 480 && { echo "$id"; return 0; }
    done
    return 1
}
until_true sign_in_window >/dev/null || fail "no sign-in window"
# A busy machine can take long to start the web engine: the page says when it
# has loaded, and that is waited for up to the check's own limit.
page_loaded() { test -e "$home/ready"; }
for _ in $(seq 1 12); do until_true page_loaded && break; done
page_loaded || fail "the sign-in page did not load"
# The window is made anew when the web view comes: the window is looked up
# again, and the click into the e-mail field (20 to 140 points down the page,
# which starts below the Cancel button) and a letter are tried again until
# the page reports them.
typed() { cat "$home/typed.txt" 2>/dev/null; }
reported() { for _ in $(seq 1 30); do [ -n "$(typed)" ] && return 0; sleep 0.1; done; return 1; }
for _ in $(seq 1 20); do
    window=$(sign_in_window) || continue
    xdotool mousemove --window "$window" 200 110 click 1
    xdotool type "a"
    reported && break
done
grep -q '^email=a* password=$' <<<"$(typed)" || fail "the click did not reach the e-mail field: $(typed)"
xdotool key ctrl+a BackSpace
xdotool type --delay 30 "me@example.com"
xdotool key Tab
xdotool type --delay 30 "secret"
filled() { [ "$(typed)" = "email=me@example.com password=secret" ]; }
until_true filled || fail "after Tab the typing did not land in the password field: $(typed)"

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "sign-in page: $(typed)"
