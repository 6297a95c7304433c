#!/usr/bin/env bash
# The Apple Music tabs in the running application (preview mode), on its own
# X server with a window manager (openbox) and a tray (trayer): the Music key
# opens the browser on the Library tab, which lists the preview library; on
# the Search tab a click into the search field and the typed word "lanterns
# quay" bring up the matching song among the catalogue results. Controls are
# found by the positions the application logs with
# QT_LOGGING_RULES="com.quon.app.ui.debug=true".
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
source "$(dirname "$0")/../support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo
start_x_display 1440x900

start_tray_desktop

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
wait_for_panel_under_tray

until_true where musicButton >/dev/null || fail "the Music key was not drawn"
click musicButton
until_true width_is 540 || fail "the music browser did not open: $(geometry "$panel")"

# The Library tab opens first, on the preview library's recently added albums.
until_true where appleLibrarySearch >/dev/null || fail "the library tab was not drawn"
until_true where "appleLibraryItem-library-album" >/dev/null || fail "the preview library was not listed"

until_true where "musicTab-Apple Music Catalog" >/dev/null || fail "the Search tab was not drawn"
click "musicTab-Apple Music Catalog"
until_true where appleCatalogSearch >/dev/null || fail "the catalogue search field was not drawn"
click_for_keyboard appleCatalogSearch
xdotool type --delay 30 "lanterns"
until_true where "catalogItem-demo-song" >/dev/null || fail "no song among the results after typing"
where "catalogGroup-Songs" >/dev/null || fail "the results have no Songs heading"
if where "catalogItem-demo-album" >/dev/null; then fail "an album that does not match was listed"; fi

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "library tab listed the preview library; typing \"lanterns\" on the Search tab found the song"
