# Sourced by the end-to-end scripts that run the application beside a
# StatusNotifier tray (tests/tools/fake_status_tray.cpp), after x_display.sh
# and tray_desktop.sh: a private session bus and the tray on it.

# Ends the check with its reason, the tray's log and the application's.
fail() { echo "FAIL: $*"; echo "--- tray log"; cat "$home/tray.log" 2>/dev/null; echo "--- roomwright log"; cat "$home/app.log" 2>/dev/null; exit 1; }

# A session bus of the check's own, never the user's: the application and
# the tray started after this use it.
start_private_bus() {
    dbus-daemon --session --nofork --nopidfile --print-address=1 >"$home/bus.address" 2>"$home/bus.log" &
    pids+=($!)
    until_true test -s "$home/bus.address" || fail "the private session bus did not start: $(cat "$home/bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$home/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
}

# Starts the tray ("$status_tray", its arguments passed on), its output in
# $home/tray.log (appended to across starts). Sets tray_pid.
start_status_tray() {
    echo "--- tray started $*" >>"$home/tray.log"
    "$status_tray" "$@" >>"$home/tray.log" 2>&1 &
    tray_pid=$!
    pids+=($tray_pid)
    until_true grep -aq "watcher running" "$home/tray.log" || fail "the StatusNotifier tray did not start: $(cat "$home/tray.log")"
}
stop_status_tray() {
    kill "$tray_pid"
    wait "$tray_pid" 2>/dev/null
    echo "--- tray stopped" >>"$home/tray.log"
}

# The tray's lines since it last started.
tray_lines() { awk '/^--- tray started/ {lines = ""} {lines = lines $0 "\n"} END {printf "%s", lines}' "$home/tray.log"; }
tray_says() { tray_lines | grep -aq "$1"; }
# How many lines of the tray's current run match $1.
tray_count() { tray_lines | grep -ac "$1"; }
# The last icon the tray drew: "KIND HASH STANDING".
drawn_icon() { tray_lines | sed -nE 's/^drew ([a-z]+) icon ([0-9a-f]+): ([0-9]+) of .*/\1 \2 \3/p' | tail -n1 | grep .; }
# The centre of the icon on the tray's strip: "x y".
status_icon_centre() {
    tray_lines | sed -nE 's/^icon at ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)$/\1 \2 \3 \4/p' | tail -n1 \
        | awk 'NF == 4 {print $1 + int($3 / 2), $2 + int($4 / 2)}' | grep .
}
