#!/usr/bin/env bash
# The panel from the keyboard alone, in the running application on its own X
# server with a window manager (openbox) and a tray (trayer): Tab goes once
# round the playing screen, then round every view the layout audit finds a
# way to (its crawl of the preview house, run first, prints them): each
# pane, page and sheet, each tab of the music browser, each list a typed
# search brings. Each round visits each control once (no part of a control
# is a stop of its own, nor a view around controls; a group of tabs is one
# stop, at its chosen tab), and at every stop the focused control lies
# whole in the panel and its scroll views with the focus ring drawn around
# it on screen: the pixels just outside it turn to the ring's colour as it
# takes the focus. A pane, page or sheet opens on its first control, gives
# the focus back to its opener when its close control closes it, and opens
# on its first control again.
set -u
app="$1"
audit="$2"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool xwininfo python3

# The ways to every view, found offscreen by the layout audit's crawl.
env DISPLAY= QT_QPA_PLATFORM=offscreen "$audit" everyViewOpensOnItsFirstControl >"$home/audit.log" 2>&1
sed -n 's/.*found: //p' "$home/audit.log" >"$home/routes"
[ -s "$home/routes" ] || { echo "FAIL: the audit found no view"; cat "$home/audit.log"; exit 1; }

start_x_display 1440x900
start_tray_desktop

start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
wait_for_panel_under_tray

PYTHONPATH="$support" python3 - "$home/app.log" "$panel" "$home/routes" <<'WALK' || fail "the keyboard walk failed"
import json
import sys

from keyboard_walk import Failure, Route, main, walk_routes

# The groups of tabs: each is one stop, at its chosen tab.
TAB_GROUPS = ("musicTab-", "sonosCollection-")

with open(sys.argv[3]) as found:
    routes = [Route(json.loads(line)) for line in found if line.strip()]


def one_of_each_group(names):
    for prefix in TAB_GROUPS:
        tabs = [name for name in names if name.startswith(prefix)]
        if len(tabs) > 1:
            raise Failure(f"Tab stopped at {tabs}, a group of tabs, not at its chosen tab alone")


def scenario(walk):
    print("the playing screen")
    one_of_each_group(walk.round())
    walk_routes(walk, routes, one_of_each_group)


sys.exit(main(sys.argv[1], sys.argv[2], scenario))
WALK

kill -TERM "$app_pid"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "every view's round visited its controls once each, whole and ringed on screen, and each pane, page and sheet opened on its first control, twice, and gave the focus back to its opener"
