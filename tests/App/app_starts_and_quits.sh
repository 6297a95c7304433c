#!/usr/bin/env bash
# Starts roomwright on an X server of its own and waits until its panel
# shows, then checks that neither the web engine nor a GL driver is in its
# memory (only a sign-in loads them), sends SIGTERM and expects a clean exit.
set -u
app="$1"
source "$(dirname "$0")/../support/x_display.sh"
require_tools Xvfb xdotool
start_x_display 1440x900

fail() { echo "FAIL: $*"; echo "--- roomwright log"; cat "$home/log"; exit 1; }

# Guest mode asks the Avahi daemon on the system bus for speakers: a bus
# address where nothing listens keeps it from finding, and reaching, the
# speakers of the network this machine is on.
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-system-bus" "$app" -RoomwrightGuest >"$home/log" 2>&1 &
pid=$!
pids+=("$pid")
running() { kill -0 "$pid" 2>/dev/null; }
stopped() { ! running; }
# The start is over once the panel shows; a program that ends sooner has failed.
panel_shown() { xdotool search --onlyvisible --name '^Roomwright$' >/dev/null 2>&1; }
shown_or_stopped() { stopped || panel_shown; }
until_true shown_or_stopped || fail "no panel showed"
running || fail "roomwright exited before its panel showed"

engine='libQt6WebEngine|libGLX_mesa|_dri\.so'
if grep -Eq "$engine" "/proc/$pid/maps"; then
    fail "the web engine or a GL driver is loaded at start: $(grep -E "$engine" "/proc/$pid/maps" | head -3)"
fi
kill -TERM "$pid"
until_true stopped || { kill -KILL "$pid"; fail "roomwright ignored SIGTERM"; }
wait "$pid"; status=$?
cat "$home/log"
[ "$status" -eq 0 ] || fail "exit status $status"
echo "started, showed its panel, quit cleanly"
