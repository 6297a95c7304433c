#!/usr/bin/env bash
# A guest session on the production speaker lookup against a real
# avahi-daemon, in namespaces of their own (tests/support/mdns_namespace.sh):
# the probe starts the daemon itself, so that it can stop it and start it
# again, and announces its fake speakers with avahi-publish.
#
# Needs root. Exits 77 (skipped) when the namespaces cannot be made.
set -u

source "$(dirname "$0")/../support/mdns_namespace.sh" "$@"
probe="${script_args[0]}"

"$probe" "$work" "${avahi_command[@]}" >"$work/probe.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "the probe exited with $status"
cat "$work/probe.log"
