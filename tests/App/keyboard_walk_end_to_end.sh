#!/usr/bin/env bash
# The panel from the keyboard alone, in the running application on its own X
# server with a window manager (openbox) and a tray (trayer): Tab goes once
# round the playing screen, the rooms pane, the music browser and the morning
# news, and at every stop the focused control lies whole in the panel and its
# scroll views with the focus ring drawn around it on screen. Return on a
# pane's opener opens it with the focus on its first control; Return on its
# close button closes it and gives the focus back to the opener.
set -u
app="$1"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo python3
start_x_display 1440x900

start_tray_desktop

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
wait_for_panel_under_tray

PYTHONPATH="$support" python3 - "$home/app.log" "$panel" <<'WALK' || fail "the keyboard walk failed"
import sys

from keyboard_walk import Failure, main


def scenario(walk):
    print("the playing screen")
    playing = walk.round()
    missing = [name for name in ("roomTitle", "morningNewsButton", "appOptions", "playButton", "musicButton")
               if name not in playing]
    if missing:
        raise Failure(f"Tab never reached {missing} on the playing screen: {playing}")
    for opener, close in (("roomTitle", "closeRooms"), ("musicButton", "closeMusic"),
                          ("morningNewsButton", "closeNews")):
        print(f"the pane {opener} opens")
        walk.tab_to(opener)
        walk.press("Return", f"Return on {opener}")
        walk.round(limit=200)
        if opener == "musicButton":
            # The Sonos favourites: rows below the fold, disclosures. The
            # source tabs are one group: Tab stops at the chosen one, the
            # arrow keys choose another.
            walk.tab_to_prefix("musicTab-")
            since = walk.log_size()
            walk.arrow_to("musicTab-Sonos Favorites")
            walk.wait_drawn("sonosCollection-Browse", since, "the Sonos tab")
            names = walk.round(limit=200)
            if "browseRecommendationsDisclosureToggle" not in names:
                raise Failure(f"Tab never reached the favourites' disclosure: {names}")
        walk.tab_to(close, limit=200)
        back = walk.press("Return", f"Return on {close}")
        if back.name != opener:
            raise Failure(f"{close} gave the focus to {back.name}, not back to {opener}")


sys.exit(main(sys.argv[1], sys.argv[2], scenario))
WALK

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "every stop of every screen showed whole with its ring, and each pane gave the focus back to its opener"
