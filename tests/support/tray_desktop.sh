# Sourced by the end-to-end scripts that run the application with a window
# manager and a tray, after x_display.sh.

# Ends the check with its reason and the application's log; a script may
# define its own after sourcing this file.
fail() { echo "FAIL: $*"; echo "--- roomwright log"; cat "$home/app.log" 2>/dev/null; exit 1; }

# openbox, running once it has said so on the root window.
start_window_manager() {
    openbox --sm-disable >"$home/openbox.log" 2>&1 &
    pids+=($!)
    until_true window_manager_runs || fail "openbox did not start: $(desktop_report)"
}

# openbox and a trayer docked along the top edge, 25 high, at the right.
start_tray_desktop() {
    # The tray asks for its band only from a running window manager. The
    # desktop is ready once the band is taken out of the work area; the
    # application starts after that, as it would at a login.
    start_window_manager
    # openbox reads a dock's strut when it maps the dock; now and then trayer
    # sets it a moment later and the band is never reserved: start the tray
    # again then.
    local attempt tray
    for attempt in 1 2 3; do
        trayer --edge top --align right --widthtype request --height 25 --SetDockType true --SetPartialStrut true \
            >"$home/trayer.log" 2>&1 &
        tray=$!
        until_true xdotool search --classname trayer >/dev/null || fail "trayer did not start"
        for _ in $(seq 1 50); do
            tray_band_reserved && { pids+=("$tray"); return 0; }
            sleep 0.1
        done
        kill "$tray" 2>/dev/null
        wait "$tray" 2>/dev/null
    done
    fail "the window manager did not reserve the tray's band: $(desktop_report)"
}

# The work area's top edge, as the window manager publishes it.
workarea_top() { xprop -root _NET_WORKAREA 2>/dev/null | sed -nE 's/^[^=]*= *-?[0-9]+, *([0-9]+),.*/\1/p'; }
window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
tray_band_reserved() { [ "$(workarea_top)" = 25 ]; }

# The window manager's view of the desktop, for failure messages.
desktop_report() {
    xprop -root _NET_WORKAREA _NET_SUPPORTING_WM_CHECK 2>&1
    echo "--- openbox log"
    cat "$home/openbox.log"
}

# "x y width height" of a window on the screen.
geometry() { xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2} END {print x+0, y+0, w+0, h+0}'; }

# True when window $1 is exactly $2 wide.
has_width() { xwininfo -id "$1" | grep -qx " *Width: $2"; }

# The window named Roomwright that is $1 wide.
roomwright_window() {
    local id
    for id in $(xdotool search --name '^Roomwright$' 2>/dev/null); do
        has_width "$id" "$1" && { echo "$id"; return 0; }
    done
    return 1
}

# The display scale the application runs at (QT_SCALE_FACTOR): a check
# that sets it sets this too. The panel's points are this many pixels, and
# the positions the application logs are in points.
panel_scale=1

# Points to pixels at the display scale, rounded.
pixels() { awk -v points="$1" -v scale="$panel_scale" 'BEGIN { printf "%d", points * scale + 0.5 }'; }

# The controller panel: the window named Roomwright that is 340 points wide.
# A window manager may round it down to Qt's resize step at the display
# scale (the scale's pixels, rounded), so a few pixels less also count.
panel_window() {
    local id width widest step
    widest=$(pixels 340)
    step=$(pixels 1)
    for id in $(xdotool search --name '^Roomwright$' 2>/dev/null); do
        width=$(xwininfo -id "$id" | awk -F: '/Width/ {print $2 + 0}')
        [ "$width" -le "$widest" ] && [ "$width" -gt $((widest - step)) ] && { echo "$id"; return 0; }
    done
    return 1
}

# The icon windows of ours that a tray may hold, "ID WxH+X+Y" a line (the
# place on the screen): small windows of the application's class anywhere
# in the window tree (a tray reparents what it takes in) that are mapped
# and carry _XEMBED_INFO, the property of a window made to be embedded. A
# toolkit's helper window of the same class has neither: GTK's 10x10
# client leader, made when Qt loads GTK's platform theme, is never mapped.
embedded_icons() {
    local id size
    xwininfo -root -tree 2>/dev/null | awk '/\("roomwright" / {
        for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, size, /[x+-]/); place = $(i + 1) }
        if (size[1] < 40 && size[2] < 40 && size[1] > 4 && size[2] > 4) print $1, size[1] "x" size[2] place
    }' | while read -r id size; do
        xwininfo -id "$id" 2>/dev/null | grep -Eq 'Map State: Is(Viewable|Unviewable)' || continue
        xprop -id "$id" _XEMBED_INFO 2>/dev/null | grep -q ' = ' || continue
        echo "$id $size"
    done
}

# The tray icon: the window of ours the tray holds at its right end.
tray_icon() {
    embedded_icons | awk '{ split($2, at, /[x+-]/); if (at[3] > 1000) { print $1; found = 1; exit } } END { exit !found }'
}

# Starts "$app" in demo mode, its output in $home/app.log; the arguments
# (VAR=value settings) go to `env`. Sets app_pid.
launch_roomwright() {
    env "$@" "$app" -RoomwrightDemo >"$home/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
}
# Waits for the panel's window, which is made as the panel first shows.
# Sets panel.
wait_for_panel_window() {
    until_true panel_window >/dev/null || fail "no panel window"
    panel=$(panel_window)
}
# Both. Sets app_pid and panel.
start_roomwright() {
    launch_roomwright "$@"
    wait_for_panel_window
}
mapped() { xwininfo -id "$panel" | grep -q 'Map State: IsViewable'; }
# The window manager's active window, as a number.
active_window() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -nE 's/.*window id # (0x[0-9a-f]+).*/\1/p' | xargs printf '%d\n' 2>/dev/null; }
# The panel is the active window: what is typed reaches it. A panel that
# maps takes the keyboard a moment later.
panel_active() { [ "$(active_window)" = "$((panel))" ]; }

# Every frame ("x y width height", one a line, in order) the panel has from
# the moment it first maps until `$@` holds and for $1 seconds after, looked
# at as often as xwininfo answers: a panel that moves or changes size once it
# shows lists more than one. Fails when `$@` does not hold within 20 s.
panel_frames() {
    local after=$1 info frame last="" now end="" limit
    shift
    until_true mapped || return 1
    limit=$(($(date +%s%N) + 20000000000))
    while now=$(date +%s%N); [ "$now" -lt "${end:-$limit}" ]; do
        info=$(xwininfo -id "$panel" 2>/dev/null) || return 1
        frame=$(awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2} /Width/ {w=$2} /Height/ {h=$2} END {print x+0, y+0, w+0, h+0}' <<<"$info")
        [ "$frame" = "$last" ] || echo "$frame"
        last=$frame
        if [ -z "$end" ] && "$@" >/dev/null 2>&1; then end=$((now + after * 1000000000)); fi
    done
    [ -n "$end" ]
}

# The application's log says that the tray holds the icon.
tray_took_icon() { grep -aq "com.quon.app.ui: tray icon placed at " "$home/app.log"; }

# The panel 8 points below the tray's band and 8 points inside the screen's
# right edge, where it stands once the tray holds the icon.
panel_below_tray() {
    local px py pw ph screen_width
    read -r px py pw ph <<<"$(geometry "$panel")"
    screen_width=$(xwininfo -root | awk -F: '/Width/ {print $2 + 0}')
    [ "$py" -eq $((25 + 8)) ] && [ $((px + pw)) -eq $((screen_width - 8)) ]
}

# Waits until the panel shows under the docked tray icon: a click aimed at a
# control before then can land where the panel no longer is; and until it
# is the active window: a key typed before then goes elsewhere.
wait_for_panel_under_tray() {
    until_true mapped || fail "the panel did not show at start"
    until_true tray_icon >/dev/null || fail "no tray icon"
    until_true panel_below_tray || fail "the panel did not settle under the tray: $(geometry "$panel"); $(desktop_report)"
    until_true panel_active || fail "the panel did not become the active window at start: $(xprop -root _NET_ACTIVE_WINDOW)"
}
unmapped() { ! mapped; }
# True when the panel stays hidden for a second.
stays_hidden() { for _ in $(seq 1 10); do mapped && return 1; sleep 0.1; done; return 0; }
# Lets the desktop's double-click time (Qt's default, 400 ms) pass, so that
# the next click on the icon is a click of its own.
past_double_click() { sleep 0.5; }
width_is() { has_width "$panel" "$1"; }

# The offset of the application's log now: what it logs from there on
# follows what the check does next.
log_size() { stat -c %s "$home/app.log"; }
# With QT_LOGGING_RULES="com.quon.app.ui.debug=true" the application tells
# each walk of the panel to a new size as it begins and as it ends. True
# once, in the log from offset $1 on, a walk began and every walk begun has
# ended: the panel stands at its new size (on a busy machine it may stand
# still for a moment mid-walk).
walks_ended_since() {
    local started ended
    started=$(tail -c +$(($1 + 1)) "$home/app.log" | grep -ac "com.quon.app.ui: the panel walks to ")
    ended=$(tail -c +$(($1 + 1)) "$home/app.log" | grep -ac "com.quon.app.ui: the panel's walk ends at ")
    [ "$started" -gt 0 ] && [ "$started" -eq "$ended" ]
}

# With QT_LOGGING_RULES="com.quon.app.ui.debug=true" the application logs
# where each named control is drawn. The last place logged for one: "x y
# width height", its centre in the panel's coordinates and its size.
drawn() {
    grep -a "com.quon.app.ui: $1 at " "$home/app.log" | tail -n1 \
        | sed -nE 's/.* at (-?[0-9]+) (-?[0-9]+) size ([0-9]+) ([0-9]+)$/\1 \2 \3 \4/p' | grep .
}
# Its centre alone: "x y".
where() {
    local place
    place=$(drawn "$1") || return 1
    echo "${place% * *}"
}
# Clicks the named control where it was last drawn.
click() {
    local x y
    read -r x y <<<"$(where "$1")" || fail "no position for $1"
    xdotool mousemove --window "$panel" "$(pixels "$x")" "$(pixels "$y")" click 1
}
# How many times the named control has taken the keyboard focus; true
# while that is more than $2.
keyboard_count() { grep -ac "com.quon.app.ui: $1 has the keyboard" "$home/app.log"; }
keyboard_taken_more() { [ "$(keyboard_count "$1")" -gt "$2" ]; }
# Clicks the named control and waits until it has the keyboard, so that
# what is typed next reaches it.
click_for_keyboard() {
    local before
    before=$(keyboard_count "$1")
    click "$1"
    until_true keyboard_taken_more "$1" "$before" || fail "a click on $1 did not give it the keyboard"
}
