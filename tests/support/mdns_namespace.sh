# Sourced by the checks against a real avahi-daemon: runs the sourcing script
# again inside a network namespace of its own (only its loopback, with
# multicast on) and a mount namespace with a private /run, so the machine's
# own D-Bus and Avahi are never touched and nothing leaves the namespace.
#
#   source mdns_namespace.sh "$@"
#
# Outside the namespaces this needs root and the tools named below, exits 77
# (skipped) when any is missing or the namespaces cannot be made, and else
# exits with the script's own status. Inside, the script goes on after the
# source line with its own arguments in `script_args`, `work` (a folder
# removed afterwards), a system bus running, and these helpers.

if [ "${1:-}" != "--inside-mdns-namespace" ]; then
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
    ip netns exec "$ns" unshare --mount --propagation private "$0" --inside-mdns-namespace "$work" "$@"
    exit $?
fi

# Inside the namespaces.
work="$2"
shift 2
script_args=("$@")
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

# Waits up to 10 s for the command to succeed.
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

# The daemon's configuration: the loopback only, publishing nothing of its own.
avahi_config="$work/avahi-daemon.conf"
cat >"$avahi_config" <<'CONF'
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
# How the daemon is started, in the foreground.
avahi_command=(avahi-daemon -f "$avahi_config" --no-drop-root --no-chroot --no-rlimits)
