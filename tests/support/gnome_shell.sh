# Sourced by the end-to-end scripts that run the application on GNOME Shell
# (X11 mode, on Xvfb) with its AppIndicator extension, after x_display.sh,
# tray_desktop.sh and desktop_shell.sh: a private system bus and session
# bus, the shell's settings in a key file of the check's own, the shell
# started and restarted, and its top bar read.

# The shell's and the window manager's logs.
desktop_logs=("$home/shell.log")

# The shell's environment: both buses, its settings in a key file under the
# check's XDG_CONFIG_HOME with the AppIndicator extension on (its tray of
# embedded icons on, as it is by default), software GL, an X11 GNOME
# session.
prepare_session() {
    export HOME="$home/home"
    mkdir -p "$HOME"
    start_bus system
    export DBUS_SYSTEM_BUS_ADDRESS=$bus_address
    start_bus session
    export DBUS_SESSION_BUS_ADDRESS=$bus_address
    export GSETTINGS_BACKEND=keyfile LIBGL_ALWAYS_SOFTWARE=1 XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME
    gsettings set org.gnome.shell enabled-extensions "['ubuntu-appindicators@ubuntu.com']"
    gsettings set org.gnome.shell disable-user-extensions false
}

overview_is() {
    gdbus call --timeout 5 --session -d org.gnome.Shell -o /org/gnome/Shell -m org.freedesktop.DBus.Properties.Get \
        org.gnome.Shell OverviewActive 2>/dev/null | grep -q "$1"
}

# Starts the shell, replacing a running one (as Alt+F2 r, or the shell
# starting again after a crash, does), its output appended to
# $home/shell.log. Sets shell_pid.
launch_shell() {
    # A shell that went down soon after its start leaves a mark that turns
    # the extensions off at the next.
    rm -f "$XDG_RUNTIME_DIR/gnome-shell-disable-extensions"
    mark_shell_start
    gnome-shell --x11 --replace --sm-disable >>"$home/shell.log" 2>&1 &
    shell_pid=$!
    pids+=($shell_pid)
}

# True once the shell started last is through its start-up (it says so in
# its log) and runs the extension's watcher.
shell_up() {
    kill -0 "$shell_pid" 2>/dev/null && shell_lines | grep -aq "GNOME Shell started at" \
        && bus_name_owned org.kde.StatusNotifierWatcher
}

# Waits until the shell is up and shows the desktop: it ends its start-up
# in the overview, which Escape leaves.
wait_for_shell() {
    within 90 shell_up || fail "GNOME Shell did not start with its AppIndicator extension"
    leave_overview() { overview_is false && return 0; overview_is true && xdotool key Escape; return 1; }
    until_true leave_overview || fail "GNOME Shell stayed in its overview"
}
start_shell() { launch_shell; wait_for_shell; }

# The icons of the extension's tray on the top bar: right of the clock (at
# the bar's centre), left of the system menu (the bar's last icon).
tray_icons_shown() {
    local width bar
    width=$(xwininfo -root | awk -F: '/Width/ {print $2 + 0}')
    bar=$(workarea_top)
    [ "${bar:-0}" -gt 0 ] || return 1
    python3 "$(dirname "${BASH_SOURCE[0]}")/tray_pixels.py" icons $((width / 2 + 100)) 0 $((width / 2 - 100)) "$bar" \
        | head -n -1
}

# The shell starts again under the running application, replacing itself.
relaunch_shell() { launch_shell; }
