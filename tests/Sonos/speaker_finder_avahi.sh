#!/usr/bin/env bash
# Finds speakers announced by a real avahi-daemon, in namespaces of their own
# (tests/support/mdns_namespace.sh). Three speakers are announced with
# avahi-publish under their own host names and addresses (one of them also
# has an IPv6 address); the probe looks them up through the production lookup
# and checks the map. A fourth speaker with only an IPv6 address is then
# added, and must appear under its host name. Then the daemon is stopped
# while a lookup runs, which must still end; last, a lookup with no daemon
# must say so at once.
#
# Needs root. Exits 77 (skipped) when the namespaces cannot be made.
set -u

source "$(dirname "$0")/../support/mdns_namespace.sh" "$@"
probe="${script_args[0]}"

"${avahi_command[@]}" >"$work/avahi-daemon.log" 2>&1 &
avahi=$!
children+=($avahi)
wait_for "avahi-daemon" dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
    org.freedesktop.Avahi.Server.GetVersionString

publish() {
    avahi-publish "$@" >>"$work/avahi-publish.log" 2>&1 &
    children+=($!)
}
publish -a -R speaker-living.local 127.0.0.2
publish -s -H speaker-living.local "RINCON_000E58A1B2C201400@Living Room" _sonos._tcp 1400
publish -a -R speaker-kitchen.local 127.0.0.3
publish -s -H speaker-kitchen.local "RINCON_000E58A1B2C301400@Kitchen" _sonos._tcp 1400
publish -a -R speaker-study.local fd00::4
publish -a -R speaker-study.local 127.0.0.4
publish -s -H speaker-study.local "RINCON_000E58A1B2C401400@Study" _sonos._tcp 1400

count_announced() {
    avahi-browse --resolve --terminate --parsable _sonos._tcp 2>/dev/null | grep -c '^='
}
announced() { [ "$(count_announced)" -ge "$1" ]; }
wait_for "the three announcements" announced 3

run_probe() {
    "$probe" "$@" >"$work/probe.log" 2>&1
    local status=$?
    if [ $status -ne 0 ]; then
        avahi-browse --resolve --terminate --parsable _sonos._tcp >"$work/avahi-browse.log" 2>&1
        fail "the probe exited with $status"
    fi
    cat "$work/probe.log"
}

living="RINCON_000E58A1B2C201400@Living Room"
kitchen="RINCON_000E58A1B2C301400@Kitchen"
study="RINCON_000E58A1B2C401400@Study"
run_probe "$living=127.0.0.2" "$kitchen=127.0.0.3" "$study=127.0.0.4"
echo "PASS: the finder found the three speakers"

# A speaker with only an IPv6 address is known by its host name.
publish -a -R speaker-attic.local fd00::5
publish -s -H speaker-attic.local "RINCON_000E58A1B2C501400@Attic" _sonos._tcp 1400
wait_for "the fourth announcement" announced 4
run_probe "$living=127.0.0.2" "$kitchen=127.0.0.3" "$study=127.0.0.4" \
    "RINCON_000E58A1B2C501400@Attic=speaker-attic.local"
echo "PASS: the IPv6-only speaker is known by its host name"

# The daemon goes away while a lookup runs: the lookup still ends, without a
# crash, with whatever it found by then.
"$probe" --any >"$work/probe.log" 2>&1 &
lookup=$!
wait_for "the lookup" grep -q '^looking$' "$work/probe.log"
kill -TERM "$avahi"
wait "$avahi" 2>/dev/null
wait "$lookup"
status=$?
[ $status -eq 0 ] || fail "the lookup that lost its daemon exited with $status"
cat "$work/probe.log"
echo "PASS: a lookup that loses its daemon ends"

# No daemon at all (the system bus still runs): said at once.
run_probe --no-daemon
echo "PASS: a lookup without a daemon says so at once"
