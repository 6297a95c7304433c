# Sourced by the end-to-end scripts that run the application on a real
# desktop shell (gnome_shell.sh, xfce_panel.sh), after x_display.sh and
# tray_desktop.sh: private buses, the shell's log, the tray icon as the
# screen shows it, clicks on it, the window manager's active window, and
# the desktop's logs. The shell's own file defines desktop_logs,
# prepare_session, launch_shell, shell_up, wait_for_shell, start_shell,
# relaunch_shell and tray_icons_shown.

# Ends the check with its reason, the desktop's logs and the application's.
fail() {
    local log
    echo "FAIL after $SECONDS s: $*"
    for log in "${desktop_logs[@]}"; do
        echo "--- $(basename "$log")"; cat "$log" 2>/dev/null
    done
    echo "--- roomwright log"; cat "$home/app.log" 2>/dev/null
    exit 1
}

# On exit the programs the check started end newest first, the
# application and the desktop's programs before the buses and the X server
# they use, each given 10 s before it is killed (one whose X server goes
# away while it quits may hang); x_display.sh's cleanup then ends the rest.
eval "x_display_$(declare -f cleanup)"
cleanup() {
    local index pid
    for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
        pid=${pids[index]}
        still_ours "$pid" && kill "$pid" 2>/dev/null || continue
        for _ in $(seq 1 100); do
            # Gone, or a zombie waiting for x_display_cleanup's wait.
            [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ] || ! kill -0 "$pid" 2>/dev/null && break
            sleep 0.1
        done
        still_ours "$pid" && kill -KILL "$pid" 2>/dev/null
    done
    x_display_cleanup
}

# Polls `$@` (from $2 on) for up to $1 seconds, however long each look
# takes: a desktop shell takes 10 to 20 s to start on software GL, longer
# on a loaded machine.
within() {
    local end=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# A bus of the check's own ($1: session or system) on a socket in the
# check's folder, activating no services: what a shell looks for and does
# not find it does without, and nothing it would start outlives the check.
# Sets bus_address.
start_bus() {
    local kind=$1
    mkdir -p "$home/$kind-bus"
    cat >"$home/$kind-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$kind</type>
  <listen>unix:dir=$home/$kind-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$home/$kind-bus.conf" --nofork --nopidfile --print-address=1 \
        >"$home/$kind-bus.address" 2>"$home/$kind-bus.log" &
    pids+=($!)
    until_true test -s "$home/$kind-bus.address" || fail "the $kind bus did not start: $(cat "$home/$kind-bus.log")"
    bus_address=$(head -n1 "$home/$kind-bus.address")
}

# True while the session bus has an owner for the name $1.
bus_name_owned() {
    gdbus call --timeout 5 --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# The shell's log, $home/shell.log, holds each of its runs after a line
# "--- shell started". Its lines since it last started:
mark_shell_start() { echo "--- shell started" >>"$home/shell.log"; }
shell_lines() { awk '/^--- shell started/ {lines = ""} {lines = lines $0 "\n"} END {printf "%s", lines}' "$home/shell.log"; }

# The StatusNotifier items the tray's watcher holds that the process $1
# offers.
items_of() {
    local item name process
    gdbus call --timeout 5 --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
        -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
        2>/dev/null | grep -o "'[^']*'" | tr -d "'" | while read -r item; do
        # "BUS-NAME/PATH" (GNOME's "BUS-NAME@/PATH"), or a bus name alone.
        name=${item%%[/@]*}
        process=$(gdbus call --timeout 5 --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | sed -nE 's/.*uint32 ([0-9]+).*/\1/p')
        [ "$process" = "$1" ] && echo "$item"
    done
}

# Every icon of ours the tray holds, embedded windows and StatusNotifier
# items, one a line.
our_icons() { embedded_icons; items_of "$app_pid"; }
one_icon_of_ours() { [ "$(our_icons | grep -c .)" -eq 1 ]; }

# The icons the tray's strip shows, read off the screen's pixels
# (tray_pixels.py): "x y width height standing picture" a line,
# the shell's own icons left out (tray_icons_shown, defined by the shell's
# file, knows them). The pointer is moved off the strip first: a shell
# lights up the icon under it.
shown_icons() {
    xdotool mousemove 400 300
    tray_icons_shown
}

pictures_alike() { python3 "$(dirname "${BASH_SOURCE[0]}")/tray_pixels.py" alike "$1" "$2"; }
# The picture $1 drawn in text, for a failure.
picture_text() { printf '\n'; python3 "$(dirname "${BASH_SOURCE[0]}")/tray_pixels.py" show "$1"; }

# True when the strip shows exactly one icon and it is the speaker: as tall
# as an icon (the "…" a shell shows for an icon it has not got yet is a row
# of dots), no larger, with enough of it standing out from the strip; and,
# given a picture ($1, as tray_pixels.py gives it), drawn alike; the
# same on a second look (a shell may fade an icon in). Sets icon_x and
# icon_y, its centre, and icon_picture.
speaker_shown() {
    local icons x y w h standing picture
    icons=$(shown_icons) || return 1
    [ "$(grep -c . <<<"$icons")" -eq 1 ] || return 1
    sleep 0.2
    [ "$(shown_icons)" = "$icons" ] || return 1
    read -r x y w h standing picture <<<"$icons"
    [ "$h" -ge 10 ] && [ "$h" -le 48 ] && [ "$w" -le 48 ] && [ "$standing" -ge 40 ] || return 1
    [ -z "${1:-}" ] || pictures_alike "$picture" "$1" || return 1
    icon_x=$((x + w / 2)) icon_y=$((y + h / 2)) icon_picture=$picture
}

# Waits until the tray shows our one icon, drawn as the speaker (as the
# picture $2 when given), and one icon of ours is in the tray (never an
# embedded one beside an item); $1 says when, for the failure.
expect_one_speaker() {
    local icons icon
    if ! within 30 speaker_shown "${2:-}"; then
        icons=$(shown_icons)
        for icon in $(cut -d' ' -f6 <<<"$icons"); do icons+=$(picture_text "$icon"); done
        fail "$1: the tray does not show one speaker icon${2:+ drawn as before:$(picture_text "$2")}
it shows (x y width height standing pixels, picture):
$icons
icons of ours: $(our_icons | tr '\n' ';')"
    fi
    one_icon_of_ours || fail "$1: icons of ours in the tray: $(our_icons | tr '\n' ';')"
}

# Waits until the tray holds one icon of ours, whatever it shows; $1 says
# when, for the failure.
expect_icon_taken() { within 30 one_icon_of_ours || fail "$1: icons of ours in the tray: $(our_icons | tr '\n' ';')"; }

# True when `$@` (the panel mapped or unmapped, say) holds for 1.5 s:
# longer than any desktop's double-click time, after which a tray that
# waits to tell a double click would have acted.
keeps() {
    local end=$(($(date +%s%N) + 1500000000))
    while [ "$(date +%s%N)" -lt "$end" ]; do "$@" || return 1; sleep 0.1; done
}

# Clicks the icon ("$@": xdotool's click arguments, or "hold": a left click
# held down for 1.2 s) and expects the panel to change from shown to hidden
# or back once, and to stay so, by the icon's own click: the application
# never takes the press on the icon the tray holds for a press elsewhere
# (its log says so). $what names the click for the failure.
click_toggles() {
    local what=$1 before after elsewhere
    shift
    if mapped; then before=mapped after=unmapped; else before=unmapped after=mapped; fi
    elsewhere=$(grep -ac "click-away: a press elsewhere" "$home/app.log")
    if [ "$1" = hold ]; then
        xdotool mousemove "$icon_x" "$icon_y" mousedown 1
        # The point of this wait is to let time pass: a tray that tells of
        # the click at its release tells of it more than a second after
        # the press.
        sleep 1.2
        xdotool mouseup 1
    else
        xdotool mousemove "$icon_x" "$icon_y" click "$@"
    fi
    until_true "$after" || fail "$what on the icon left the panel $before"
    keeps "$after" || fail "$what on the icon made the panel $after, then $before again"
    [ "$(grep -ac "click-away: a press elsewhere" "$home/app.log")" -eq "$elsewhere" ] \
        || fail "$what on the icon was taken for a press elsewhere"
}

# The table of clicks: a left and a right click, a double click (xdotool's
# 80 ms between the clicks) and a long click, each twice, each one toggle.
clicks_toggle() {
    local round
    for round in "a left click|1" "a right click|3" "a double click|--repeat 2 --delay 80 1" "a long click|hold"; do
        # shellcheck disable=SC2086
        click_toggles "${round%%|*}" ${round#*|}
        # shellcheck disable=SC2086
        click_toggles "${round%%|*} again" ${round#*|}
    done
}

# Another application's window (xmessage), for the focus to be in.
start_other_window() {
    xmessage -buttons "" -geometry 300x120+200+400 "another application" >"$home/xmessage.log" 2>&1 &
    other_pid=$!
    pids+=($other_pid)
    until_true xdotool search --pid "$other_pid" --onlyvisible --name xmessage >/dev/null || fail "xmessage did not show"
    other=$(xdotool search --pid "$other_pid" --onlyvisible --name xmessage | head -n1)
}
other_active() { [ "$(active_window)" = "$((other))" ]; }

# With the panel hidden and the other application's window given the focus
# by a click on it, a click on the icon shows the panel with the keyboard:
# the window manager makes it the active window, and Escape, typed next,
# reaches it and hides it.
click_gives_keyboard() {
    mapped && click_toggles "a left click" 1
    xdotool mousemove --window "$other" 150 60 click 1
    until_true other_active || fail "a click on another application's window did not make it active: $(xprop -root _NET_ACTIVE_WINDOW)"
    click_toggles "a left click, another application active," 1
    until_true panel_active || fail "the panel shown by a click on the icon is not the active window: $(xprop -root _NET_ACTIVE_WINDOW), the panel is $panel"
    xdotool key Escape
    until_true unmapped || fail "Escape typed after a click on the icon did not reach the panel"
}

# Writes every state the panel is in ("x y width height" while it shows,
# "hidden" while it does not) to $home/states, one a line as it changes,
# looked at as often as xwininfo answers, until panel_states is called,
# which prints them: a panel that keeps its place through what happens
# meanwhile lists one line.
watch_panel_states() {
    rm -f "$home/states" "$home/states.stop"
    (
        last=""
        until [ -e "$home/states.stop" ]; do
            info=$(xwininfo -id "$panel" 2>/dev/null) || { echo gone; break; }
            if grep -q 'Map State: IsViewable' <<<"$info"; then
                state=$(awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2} END {print x+0, y+0, w+0, h+0}' <<<"$info")
            else
                state=hidden
            fi
            [ "$state" = "$last" ] || echo "$state"
            last=$state
        done >"$home/states"
    ) &
    states_pid=$!
    pids+=($states_pid)
}
panel_states() {
    touch "$home/states.stop"
    wait "$states_pid"
    cat "$home/states"
}

# After watch_panel_states: the panel still shows and stood in one place
# all along, but for one move down out of the band a shell's panel takes at
# the top of a screen where the panel stood, to 8 below it ($1 says while
# what, for the failure).
expect_place_kept() {
    local states first second x y width height
    keeps mapped || fail "the panel hid after the shell started $1"
    states=$(panel_states)
    first=$(sed -n 1p <<<"$states")
    second=$(sed -n 2p <<<"$states")
    read -r x y width height <<<"$first"
    case "$(grep -c . <<<"$states")" in
    1) ;;
    2) [ "$second" = "$x $(($(workarea_top) + 8)) $width $height" ] && [ "$y" -lt "$(workarea_top)" ] \
        || fail "the panel moved while the shell started $1 other than out of its top band: $(tr '\n' ';' <<<"$states")" ;;
    *) fail "the panel did not keep its place while the shell started $1: $(tr '\n' ';' <<<"$states")" ;;
    esac
}

# The unique names the process $1 has on the session bus.
bus_names_of() {
    local name process
    gdbus call --timeout 5 --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.ListNames \
        2>/dev/null | grep -oE "':[0-9.]+'" | tr -d "'" | while read -r name; do
        process=$(gdbus call --timeout 5 --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | sed -nE 's/.*uint32 ([0-9]+).*/\1/p')
        [ "$process" = "$1" ] && echo "$name"
    done
}

# The lines of the desktop's logs (all the runs of its shell, and of its
# window manager where that is a program of its own: $desktop_logs) about
# our windows or our item: a window id of ours (the X server gives each
# client its own range of ids: the panel's top bits), the application's
# name on the bus, an activation without a time, a transient for a window
# that is none, a property or a menu of the item the shell did not find,
# an item the shell could not read.
shell_warnings_about_us() {
    local client=$((panel >> 21)) log="$home/desktop.log" names name pattern entry id
    cat "${desktop_logs[@]}" >"$log"
    pattern='timestamp of 0|Invalid WM_TRANSIENT_FOR|StatusNotifierItem\.[A-Za-z]+ was not found|Getting layout failed|While initi?alizing proxy'
    names=$(bus_names_of "$app_pid")
    for name in $names; do pattern+="|${name//./\\.}([^0-9.]|\$)"; done
    {
        grep -nE "$pattern" "$log" | cut -d: -f1
        grep -noE '0x[0-9a-fA-F]+' "$log" | while IFS=: read -r entry id; do
            [ $((id >> 21)) -eq "$client" ] && echo "$entry"
        done
    } | sort -nu | while read -r entry; do sed -n "${entry}p" "$log"; done
}

# Fails the check on any such line.
expect_quiet_log() {
    local warnings
    warnings=$(shell_warnings_about_us)
    [ -z "$warnings" ] || fail "the desktop's log has warnings about our windows or item: $warnings"
}

# Quits the application as a desktop's session does, and expects it to end
# cleanly.
quit_roomwright() {
    local status
    kill -TERM "$app_pid"
    wait "$app_pid"; status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
}
