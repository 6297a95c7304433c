#!/usr/bin/env bash
# Finds speakers announced by a real avahi-daemon. Everything runs in a
# network namespace of its own (only its loopback, with multicast on) and a
# mount namespace with a private /run, so the machine's own D-Bus and Avahi
# are never touched and nothing leaves the namespace. Three speakers are
# announced with avahi-publish under their own host names and addresses (one
# of them also has an IPv6 address); the probe looks them up through the
# production lookup and checks the map. A fourth speaker with only an IPv6
# address is then added, and must appear under its host name. Then the
# daemon is stopped while a lookup runs, which must still end; last, a lookup
# with no daemon must say so at once.
#
# Needs root. Exits 77 (skipped) when the namespaces cannot be made.
set -u

if [ "${1:-}" != "--inside" ]; then
    probe="$1"
    skip() { echo "SKIP: $*"; exit 77; }
    [ "$(id -u)" -eq 0 ] || skip "needs root"
    for tool in ip unshare mount dbus-daemon dbus-send avahi-daemon avahi-publish avahi-browse; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
    [ -f /usr/share/dbus-1/system.conf ] || skip "no D-Bus system bus configuration"
    work=$(mktemp -d)
    ns="roomwright-mdns-$$"
    cleanup() {
        # Whatever still runs in the namespace goes with it, also after a
        # failure or a timeout.
        local pids
        pids=$(ip netns pids "$ns" 2>/dev/null)
        if [ -n "$pids" ]; then
            kill -TERM $pids 2>/dev/null
            sleep 0.2
            kill -KILL $pids 2>/dev/null
        fi
        ip netns delete "$ns" 2>/dev/null
        rm -rf "$work"
    }
    trap cleanup EXIT
    trap 'exit 1' INT TERM
    ip netns add "$ns" 2>"$work/netns.log" || skip "cannot make a network namespace: $(cat "$work/netns.log")"
    ip netns exec "$ns" unshare --mount --propagation private true 2>"$work/unshare.log" \
        || skip "cannot make a mount namespace: $(cat "$work/unshare.log")"
    ip netns exec "$ns" unshare --mount --propagation private "$0" --inside "$probe" "$work"
    exit $?
fi

# Inside the namespaces.
probe="$2"
work="$3"
children=()
stop_children() {
    [ ${#children[@]} -gt 0 ] && kill -TERM "${children[@]}" 2>/dev/null
    wait 2>/dev/null
}
trap stop_children EXIT

show_logs() {
    for log in "$work"/*.log; do
        echo "--- $(basename "$log")"
        cat "$log"
    done
}

fail() {
    echo "FAIL: $*"
    show_logs
    exit 1
}

wait_for() {
    local what="$1"
    shift
    local _
    for _ in $(seq 1 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "$what did not come up"
}

mount -t tmpfs -o mode=0755 tmpfs /run || exit 77
mkdir -p /run/dbus /run/avahi-daemon
{ ip link set lo up && ip link set lo multicast on; } || exit 77

dbus-daemon --system --nofork --nopidfile >"$work/dbus.log" 2>&1 &
children+=($!)
wait_for "the D-Bus system bus" test -S /run/dbus/system_bus_socket

cat >"$work/avahi-daemon.conf" <<'CONF'
[server]
host-name=roomwright-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=no
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
CONF
avahi-daemon -f "$work/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits >"$work/avahi-daemon.log" 2>&1 &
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
