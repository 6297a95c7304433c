#!/usr/bin/env bash
# The music browser on a real X server: a click into the favourites search
# field gives it the keyboard, typed text reaches it, and the list narrows.
set -u
probe="$1"
source "$(dirname "$0")/../support/x_display.sh"
require_tools Xvfb xdotool
start_x_display 1024x768

fail() { echo "FAIL: $*"; echo "--- probe log"; cat "$home/probe.log"; exit 1; }

"$probe" "$home/count" "$home/field" >"$home/probe.log" 2>&1 &
pids+=($!)
until_true test -s "$home/field" || fail "the browser did not show"
until_true test -s "$home/count" || fail "no favourites count"
before=$(cat "$home/count")
[ "$before" -gt 1 ] || fail "expected several favourites, saw $before"

read -r x y _ <"$home/field"
xdotool mousemove "$x" "$y" click 1
# Typed text reaches the field only once it has the keyboard.
has_keyboard() { read -r _ _ focus <"$home/field" && [ "$focus" = 1 ]; }
until_true has_keyboard || fail "the click did not give the search field the keyboard"
xdotool type --delay 30 "night"
narrowed() { after=$(cat "$home/count"); [ "$after" -ge 1 ] && [ "$after" -lt "$before" ]; }
until_true narrowed || fail "the list did not narrow: $before before, $(cat "$home/count") after typing"
echo "favourites shown: $before, after typing \"night\": $(cat "$home/count")"
