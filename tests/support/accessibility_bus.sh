# Sourced by the end-to-end scripts that read the application over AT-SPI,
# as a screen reader reads it: the check on a session bus of its own, and
# at-spi2-core's accessibility bus on it.

# Runs the check (its arguments "$@") again under dbus-run-session, unless
# it already runs there.
on_own_session_bus() {
    [ -n "${ROOMWRIGHT_OWN_SESSION_BUS:-}" ] && return 0
    exec env ROOMWRIGHT_OWN_SESSION_BUS=1 dbus-run-session -- "$0" "$@"
}

# Starts the accessibility bus (after x_display.sh), and waits until it
# answers.
start_accessibility_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$home/at-spi.log" 2>&1 &
    pids+=($!)
    a11y_bus_up() { gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress >/dev/null 2>&1; }
    until_true a11y_bus_up || fail "the accessibility bus did not start: $(cat "$home/at-spi.log")"
}
