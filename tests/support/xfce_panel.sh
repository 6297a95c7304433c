# Sourced by the end-to-end scripts that run the application on Xfce's
# desktop (xfwm4, and xfce4-panel with its notification area, the "systray"
# plugin), after x_display.sh, tray_desktop.sh and desktop_shell.sh: a
# private session bus with Xfce's settings daemon on it, one panel along
# the top edge, started and restarted, and its strip read.

# The shell's and the window manager's logs.
desktop_logs=("$home/shell.log" "$home/xfwm4.log")

# The panel's settings (read by xfconfd from the check's XDG_CONFIG_HOME):
# one panel 28 high along the top edge, a separator that takes the room
# and draws nothing, then the notification area at the right end. A
# running xfconfd takes other settings through set_panel.
write_panel_settings() {
    local folder="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    mkdir -p "$folder"
    cat >"$folder/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
}

# Sets the panel's setting $1 (as "/panels/panel-1/position") to the
# string $2: the panel follows it while it runs, and reads it when it
# starts.
set_panel() { xfconf-query -c xfce4-panel -p "$1" -n -t string -s "$2" || fail "xfconf-query could not set $1"; }

# The session bus and Xfce's settings daemon on it (started here: the bus
# activates nothing).
start_settings_daemon() {
    export HOME="$home/home"
    mkdir -p "$HOME"
    start_bus session
    export DBUS_SESSION_BUS_ADDRESS=$bus_address XDG_CURRENT_DESKTOP=XFCE
    write_panel_settings
    local xfconfd
    xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd 2>/dev/null | head -n1)
    [ -x "$xfconfd" ] || fail "missing xfconfd"
    "$xfconfd" >"$home/xfconfd.log" 2>&1 &
    pids+=($!)
    within 30 bus_name_owned org.xfce.Xfconf || fail "xfconfd did not start: $(cat "$home/xfconfd.log")"
}

# The settings daemon, and the window manager, xfwm4, running once it has
# said so on the root window; its output in $home/xfwm4.log.
prepare_session() {
    start_settings_daemon
    xfwm4 --sm-client-disable >"$home/xfwm4.log" 2>&1 &
    pids+=($!)
    within 30 window_manager_runs || fail "xfwm4 did not start"
}

# Starts the panel, its output appended to $home/shell.log. Sets
# shell_pid.
launch_shell() {
    mark_shell_start
    xfce4-panel --sm-client-disable >>"$home/shell.log" 2>&1 &
    shell_pid=$!
    pids+=($shell_pid)
}

# The panel's window: the one of xfce4-panel's class as wide as the screen.
panel_strip() {
    local id width
    width=$(xwininfo -root | awk -F: '/Width/ {print $2 + 0}')
    for id in $(xdotool search --classname '^xfce4-panel$' 2>/dev/null); do
        [ "$(geometry "$id" | cut -d' ' -f3)" = "$width" ] && { echo "$id"; return 0; }
    done
    return 1
}

# True once the panel started last shows, its band is taken out of the work
# area, and its notification area runs: the StatusNotifier watcher it
# answers for is on the bus (the same plugin's process takes the embedding
# tray's selection).
shell_up() {
    kill -0 "$shell_pid" 2>/dev/null && panel_strip >/dev/null && [ "$(workarea_top)" -gt 0 ] \
        && bus_name_owned org.kde.StatusNotifierWatcher
}
wait_for_shell() { within 60 shell_up || fail "xfce4-panel did not start with its notification area: $(xprop -root _NET_WORKAREA)"; }
start_shell() { launch_shell; wait_for_shell; }

# The panel quits, as a user's restart of it does, and starts again under
# the running application.
relaunch_shell() {
    xfce4-panel --quit
    until_true eval '! kill -0 "$shell_pid" 2>/dev/null' || fail "xfce4-panel did not quit"
    launch_shell
}

# The icons on the panel: all of what it draws (its separator draws
# nothing).
tray_icons_shown() {
    local strip
    strip=$(panel_strip) || return 1
    # shellcheck disable=SC2046
    python3 "$(dirname "${BASH_SOURCE[0]}")/tray_pixels.py" icons $(geometry "$strip")
}
