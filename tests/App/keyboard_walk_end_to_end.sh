#!/usr/bin/env bash
# The panel from the keyboard alone, in the running application on its own X
# server with a window manager (openbox) and a tray (trayer): Tab goes once
# round the playing screen, the rooms pane, the music browser (its Library
# and Sonos tabs and an album page) and the morning news. Each round visits
# every control its screen shows, each control once (no part of a control is
# a stop of its own, a group of tabs is one stop, at its chosen tab), and at
# every stop the focused control lies whole in the panel and its scroll
# views with the focus ring drawn around it on screen: the pixels just
# outside it turn to the ring's colour as it takes the focus. Return on a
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

PLAYING = ["roomTitle", "morningNewsButton", "appOptions", "trackPosition", "playButton", "previousButton",
           "volumeDownButton", "volumeUpButton", "nextButton", "shuffleButton", "repeatButton", "musicButton",
           "conversationButton"]
# Each pane: its opener, the control it opens on, what its round visits, its
# close button.
PANES = [
    ("roomTitle", "roomOptions",
     ["closeRooms", "roomSource", "selectAllRooms", "selectSourceRoom", "roomPlayback", "roomMute", "Living Room",
      "Kitchen", "Bedroom"], "closeRooms"),
    ("musicButton", "refreshSonosBrowse",
     ["closeMusic", "musicTab-Your Library", "appleLibrarySearch", "appleLibraryCategory", "musicArtworkShowPlayer",
      "musicPlayPause", "musicNext", "musicRoomSelection"], "closeMusic"),
    ("morningNewsButton", "closeNews",
     ["newsRoom", "newsLanguage", "newsCategory", "newsTime", "newsDay-1", "newsDay-0", "newsVolume",
      "newsEnabled"], "closeNews"),
]


def one_of_each_group(names, prefix, chosen):
    """A group of tabs is one stop, at its chosen tab."""
    tabs = [name for name in names if name.startswith(prefix)]
    if tabs != [chosen]:
        raise Failure(f"Tab stopped at {tabs} of the group, not at the chosen {chosen} alone")


def music(walk):
    # The source tabs are one group: Tab stops at the chosen one (the
    # browser opens on Library), the arrow keys choose another.
    walk.tab_to_prefix("musicTab-")
    if walk.current() != "musicTab-Your Library":
        raise Failure(f"Tab into the tabs stopped at {walk.current()}, not at the chosen Library")
    # An album page from For You: its Play and Shuffle are one stop each.
    since = walk.log_size()
    walk.arrow_to("musicTab-For You", key="Left")
    walk.wait_drawn("shelfCardBrowse", since, "the For You tab")
    walk.tab_to("shelfCardBrowse")
    page = walk.press("Return", "Return on a For You card")
    if page.name != "closeCollection":
        raise Failure(f"the album page opened with the focus on {page.name}, not its first control")
    walk.round(shows=["playCollection", "shuffleCollection"], limit=200)
    # Back: where the focus goes then is the focus keeper's to check.
    walk.press("Return", "Return on the album page's back button", check=False)
    # The Sonos favourites: rows below the fold, disclosures.
    walk.tab_to_prefix("musicTab-")
    since = walk.log_size()
    walk.arrow_to("musicTab-Sonos Favorites")
    walk.wait_drawn("sonosCollection-Browse", since, "the Sonos tab")
    names = walk.round(shows=["browseRecommendationsDisclosureToggle"], limit=200)
    one_of_each_group(names, "musicTab-", "musicTab-Sonos Favorites")
    one_of_each_group(names, "sonosCollection-", "sonosCollection-Browse")


def scenario(walk):
    print("the playing screen")
    walk.round(shows=PLAYING)
    for opener, first, shows, close in PANES:
        print(f"the pane {opener} opens")
        walk.tab_to(opener)
        opened = walk.press("Return", f"Return on {opener}")
        if opened.name != first:
            raise Failure(f"{opener} opened its pane with the focus on {opened.name}, not its first control {first}")
        names = walk.round(shows=shows, limit=200)
        if opener == "musicButton":
            one_of_each_group(names, "musicTab-", "musicTab-Your Library")
            music(walk)
        walk.tab_to(close, limit=200)
        back = walk.press("Return", f"Return on {close}")
        if back.name != opener:
            raise Failure(f"{close} gave the focus to {back.name}, not back to {opener}")


sys.exit(main(sys.argv[1], sys.argv[2], scenario))
WALK

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "every screen's round visited its controls once each, whole and ringed on screen, and each pane opened on its first control and gave the focus back to its opener"
