#!/usr/bin/env bash
# Runs a test program against a real Secret Service: a private D-Bus session
# with its own unlocked gnome-keyring-daemon, whose keyrings live in a
# temporary folder (the user's own keyring is never touched). Exits 77, which
# ctest counts as skipped, where no such keyring can start.
set -u
skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
home=$(mktemp -d) || skip "no temporary folder"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run" "$home/data" "$home/config"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"

dbus-run-session -- bash -c '
    bus() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@" 2>/dev/null
    }
    printf "roomwright-test\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || {
        echo "SKIP: gnome-keyring-daemon did not start"
        exit 77
    }
    # Wait for the daemon to own the Secret Service name; asking the name
    # itself would start a second daemon by activation.
    for attempt in $(seq 50); do
        bus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true" && break
        sleep 0.1
    done
    pid=$(bus org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "/uint32/ { print \$2 }")
    if [ -z "$pid" ]; then
        echo "SKIP: the Secret Service did not answer"
        exit 77
    fi
    "$@"
    status=$?
    # The daemon outlives the session bus unless told to go.
    kill "$pid" 2>/dev/null
    exit $status
' keyring "$@"
exit $?
