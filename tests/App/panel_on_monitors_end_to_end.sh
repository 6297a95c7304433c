#!/usr/bin/env bash
# The panel on a laptop (1280 × 800) with an external monitor (1920 × 1080),
# at the display scale given second (QT_SCALE_FACTOR), on Xorg with its
# dummy driver (one RandR output per monitor), openbox, and a tray on one of
# the two monitors: Xfce's panel with its notification area (along the top
# or the bottom, or standing along the left or the right edge), trayer, or
# a tray that takes the icon in as GNOME Shell does (late_embedding_tray.py:
# shown at the screen's origin first, moved to its place 0.2 s later), also
# one that starts only after the application, and one only once the panel
# shows without it (the panel then moves to the icon). In each arrangement (the
# laptop left of, right of, or below the external monitor), with the
# pointer on the other monitor, the panel shows at launch, after a click on
# the icon, for a second start and for a link hanging from the icon: whole
# on the icon's monitor, 8 points off the desktop's panel that holds the
# icon (under it along a top edge, above it along a bottom one, beside it
# along a side, level with the icon), over the icon's column (or row), over
# no dock; so it does while it shows the rooms pane and the music browser.
# Then, with no tray at first, the panel shows at the top right of the
# pointer's monitor; a tray that then takes a band where it stands moves it
# once, out of the band, hanging from the icon; the monitor it stands on
# going away brings it whole onto the other one. With "sides-and-late"
# third, only the cases of Xfce's panel along a side and of the late tray
# run; else all the others.
set -u
app="$1"
scale="$2"
cases="${3:-}"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
source "$support/desktop_shell.sh"
source "$support/xfce_panel.sh"
source "$support/monitors.sh"
require_tools Xorg xrandr openbox trayer xfce4-panel xfconf-query xdotool xwininfo xprop dbus-daemon gdbus python3
[ -n "$(ls /usr/lib/xorg/modules/drivers/dummy_drv.so 2>/dev/null)" ] || fail "missing Xorg's dummy video driver"
start_x_monitors
desktop_logs=("$home/shell.log" "$home/trayer.log" "$home/openbox.log")
panel_scale=$scale
start_settings_daemon
write_panel_settings
start_window_manager

# Why the panel does not hang from the icon as it should; nothing when it
# does.
misplaced() {
    local ix iy iw ih mx my mw mh dx dy dw dh px py pw ph cx cy gap eight slack box
    read -r ix iy iw ih <<<"$(icon)" || { echo "no tray icon"; return; }
    cx=$((ix + iw / 2)) cy=$((iy + ih / 2))
    read -r mx my mw mh <<<"$(monitor_at "$cx" "$cy")" || { echo "the icon at $cx $cy is on no monitor"; return; }
    read -r dx dy dw dh <<<"$(dock_at "$cx" "$cy")"
    [ -n "$dh" ] || { echo "the icon at $cx $cy is in no dock"; return; }
    mapped || { echo "the panel does not show"; return; }
    read -r px py pw ph <<<"$(geometry "$panel")"
    if [ "$px" -lt "$mx" ] || [ "$py" -lt "$my" ] || [ $((px + pw)) -gt $((mx + mw)) ] || [ $((py + ph)) -gt $((my + mh)) ]; then
        echo "the panel ($px $py $pw $ph) is not whole on the icon's monitor ($mx $my $mw $mh)"
        return
    fi
    while read -r box; do
        read -r dx dy dw dh <<<"$box"
        if [ "$px" -lt $((dx + dw)) ] && [ "$dx" -lt $((px + pw)) ] && [ "$py" -lt $((dy + dh)) ] && [ "$dy" -lt $((py + ph)) ]; then
            echo "the panel ($px $py $pw $ph) is over a dock ($box)"
            return
        fi
    done < <(docks)
    read -r dx dy dw dh <<<"$(dock_at "$cx" "$cy")"
    # A dock standing along a side edge (much taller than wide: trayer's
    # dock is as wide as the icons it holds): the panel beside it, over the
    # icon's row; else under or over it, over the icon's column.
    local upright=""
    [ "$dh" -gt $((3 * dw)) ] && upright=yes
    if [ -n "$upright" ]; then
        if [ $((cx - mx)) -lt $((mw / 2)) ]; then gap=$((px - dx - dw)); else gap=$((dx - px - pw)); fi
    elif [ $((cy - my)) -lt $((mh / 2)) ]; then gap=$((py - dy - dh)); else gap=$((dy - py - ph)); fi
    # Exact at the scale 1; a pixel either way at another, where Qt rounds
    # points to pixels.
    eight=$(pixels 8)
    [ "$scale" = 1 ] && slack=0 || slack=1
    if [ "$gap" -lt $((eight - slack)) ] || [ "$gap" -gt $((eight + slack)) ]; then
        echo "the panel ($px $py $pw $ph) stands $gap pixels off the dock that holds the icon ($dx $dy $dw $dh), not $eight"
        return
    fi
    if [ -n "$upright" ]; then
        [ "$py" -le "$cy" ] && [ "$cy" -lt $((py + ph)) ] || echo "the panel ($px $py $pw $ph) is not over the icon's row ($cy)"
    else
        [ "$px" -le "$cx" ] && [ "$cx" -lt $((px + pw)) ] || echo "the panel ($px $py $pw $ph) is not over the icon's column ($cx)"
    fi
}
hangs_from_icon() { [ -z "$(misplaced)" ]; }
# Waits until the panel hangs from the icon and keeps doing so; $1 says
# after what, for the failure.
expect_hanging() {
    until_true hangs_from_icon && keeps hangs_from_icon ||
        fail "$1, $case_name: $(misplaced); monitors: $(monitors | tr '\n' ';') docks: $(docks | tr '\n' ';')"
    echo "$1: the panel at $(geometry "$panel") hangs from the icon at $(icon)"
}

# How many times the named control has been drawn somewhere new; true
# while that is more than $2.
times_drawn() { grep -ac "com.quon.app.ui: $1 at " "$home/app.log"; }
drawn_more() { [ "$(times_drawn "$1")" -gt "$2" ]; }
# True when the named control is drawn inside the panel's window (a panel
# shorter than its screen scrolls the rest).
in_view() {
    local x y px py pw ph
    read -r x y <<<"$(where "$1")" || return 1
    read -r px py pw ph <<<"$(geometry "$panel")"
    [ "$(pixels $((y + 16)))" -lt "$ph" ]
}
# The panel stands still: the same frame twice, a moment apart.
settled() {
    local before
    before=$(geometry "$panel")
    sleep 0.4
    [ "$(geometry "$panel")" = "$before" ]
}
# Opens what the control $1 opens, which shows the control $2 and grows the
# panel, expects the panel to hang from the icon still, and closes it with
# the control $3; $4 names it.
expect_hanging_with() {
    local seen since
    seen=$(times_drawn "$2")
    since=$(log_size)
    click "$1"
    until_true drawn_more "$2" "$seen" || fail "$4 did not open, $case_name"
    # The panel walks to its new size first.
    until_true walks_ended_since "$since" && until_true settled ||
        fail "the panel did not settle with $4 open, $case_name: $(geometry "$panel")"
    expect_hanging "with $4 open"
    click "$3"
    until_true hangs_from_icon || fail "after $4 closed, $case_name: $(misplaced)"
}

# Clicks the middle of the icon; the panel shows or hides ($1).
click_icon() {
    local ix iy iw ih
    read -r ix iy iw ih <<<"$(icon)"
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
    until_true "$1" || fail "a click on the icon did not leave the panel $1, $case_name"
    past_double_click
}

# Starts the tray: "xfce MONITOR top|bottom|left|right" (the panel, with
# its notification area, along that edge of output MONITOR), "trayer INDEX
# top|bottom" (GTK's monitor INDEX, which GTK 2 counts from the left) or
# "late MONITOR" (late_embedding_tray.py, its dock along the top of output
# MONITOR), and waits until its dock reserves room.
start_tray() {
    local kind=$1 where=$2 edge=${3:-} x y w h
    if [ "$kind" = xfce ]; then
        set_panel /panels/panel-1/output-name "$where"
        # Along the top or the left from the top left corner, along the
        # bottom from the bottom left one, along the right from the top
        # right one; upright along a side.
        case "$edge" in
        top | left) set_panel /panels/panel-1/position "p=6;x=0;y=0" ;;
        bottom) set_panel /panels/panel-1/position "p=8;x=0;y=0" ;;
        right) set_panel /panels/panel-1/position "p=2;x=0;y=0" ;;
        esac
        case "$edge" in
        left | right) xfconf-query -c xfce4-panel -p /panels/panel-1/mode -n -t uint -s 1 ;;
        *) xfconf-query -c xfce4-panel -p /panels/panel-1/mode -n -t uint -s 0 ;;
        esac || fail "xfconf-query could not set the panel's mode"
        mark_shell_start
        xfce4-panel --sm-client-disable >>"$home/shell.log" 2>&1 &
    elif [ "$kind" = late ]; then
        read -r x y w h <<<"$(monitor_named "$where")"
        python3 "$support/late_embedding_tray.py" "$x" "$y" "$w" >>"$home/trayer.log" 2>&1 &
    else
        trayer --edge "$edge" --align right --widthtype request --height 25 --SetDockType true --SetPartialStrut true \
            --monitor "$where" >>"$home/trayer.log" 2>&1 &
    fi
    tray_pid=$!
    pids+=($tray_pid)
    until_true eval '[ -n "$(docks)" ]' || fail "the tray ($*) reserves no room: $(xprop -root _NET_WORKAREA)"
}
# Stops the tray, and waits until nothing of it is left: its dock, and Xfce's
# notification area, a process of its own that holds the StatusNotifier
# watcher and the embedding tray's selection until it has quit.
stop_tray() {
    kill "$tray_pid"
    until_true eval '! kill -0 "$tray_pid" 2>/dev/null' || fail "the tray did not quit"
    until_true eval '[ -z "$(docks)" ]' || fail "a dock is left after the tray quit: $(docks)"
    within 20 eval '! bus_name_owned org.kde.StatusNotifierWatcher' || fail "Xfce's notification area did not quit"
}

# One arrangement ($1, $2: the laptop's and the external monitor's places),
# one tray ("$3 $4 $5", as start_tray takes it), the pointer on the monitor
# named $6; with "after" seventh, the tray starts once the application has
# looked for one and found none, as at a login where the desktop's tray
# comes a moment after it; with "shown", once the panel has shown without
# it, as at a slow login (it then moves to hang from the icon).
run_case() {
    local x y w h
    case "${7:-}" in
    after) case_name=", the tray after the application" ;;
    shown) case_name=", the tray once the panel shows" ;;
    *) case_name="" ;;
    esac
    case_name="laptop at $1, external monitor at $2, tray $3 on $4${5:+ along the $5}, pointer on $6$case_name, scale $scale"
    echo "--- $case_name"
    arrange "$1" "$2"
    read -r x y w h <<<"$(monitor_named "$6")"
    xdotool mousemove $((x + w / 2)) $((y + h / 2))
    if [ "${7:-}" = after ]; then
        launch_roomwright QT_SCALE_FACTOR="$scale" QT_LOGGING_RULES="com.quon.app.ui.debug=true"
        until_true grep -aq "No system tray is running" "$home/app.log" || fail "the application did not look for a tray, $case_name"
        start_tray "$3" "$4" "$5"
        wait_for_panel_window
    elif [ "${7:-}" = shown ]; then
        start_roomwright QT_SCALE_FACTOR="$scale" QT_LOGGING_RULES="com.quon.app.ui.debug=true"
        until_true mapped || fail "the panel did not show without a tray, $case_name"
        start_tray "$3" "$4" "$5"
    else
        start_tray "$3" "$4" "$5"
        start_roomwright QT_SCALE_FACTOR="$scale" QT_LOGGING_RULES="com.quon.app.ui.debug=true"
    fi
    until_true icon >/dev/null || fail "the tray did not take the icon, $case_name"
    expect_hanging "at launch"
    # The icon's move to its place was heard as the tray made it, not
    # waited out (the stand-in tray starts and moves the icon at once).
    [ "$3" != late ] || [ "${7:-}" = shown ] || ! grep -aq "tray icon not placed after" "$home/app.log" ||
        fail "the launch show waited out its bound for the icon's place, $case_name: $(grep -a "tray icon" "$home/app.log")"
    click_icon unmapped
    click_icon mapped
    expect_hanging "after a click on the icon"
    click_icon unmapped
    "$app" || fail "a second start failed"
    expect_hanging "after a second start"
    click_icon unmapped
    "$app" roomwright:controller || fail "a second start with a link failed"
    expect_hanging "after a link"
    expect_hanging_with roomTitle closeRooms closeRooms "the rooms pane"
    # The Music key is below the panel's end where the laptop's work area is
    # shorter than the playing screen (at 1.25).
    if in_view musicButton; then
        expect_hanging_with musicButton closeMusic closeMusic "the music browser"
    fi
}
end_case() {
    quit_roomwright
    stop_tray
}

if [ "$cases" = sides-and-late ]; then
    # Xfce's panel standing along the laptop's outer left edge, and along
    # its right edge where the external monitor begins.
    run_case 0x280 1280x0 xfce DUMMY0 left DUMMY1
    end_case
    run_case 0x280 1280x0 xfce DUMMY0 right DUMMY1
    end_case
    # The icon shown first at the screen's origin, on the external monitor,
    # its place on the laptop a moment later; and a tray that does so and
    # starts after the application.
    run_case 1920x280 0x0 late DUMMY0 "" DUMMY1
    end_case
    run_case 1920x280 0x0 late DUMMY0 "" DUMMY1 after
    end_case
    run_case 1920x280 0x0 late DUMMY0 "" DUMMY1 shown
    end_case
    echo "the panel hung from the icon along either side and from a tray late to place it at the scale $scale"
    exit 0
fi

run_case 0x280 1280x0 xfce DUMMY0 top DUMMY1
end_case
run_case 1920x280 0x0 trayer 1 top DUMMY1
end_case
run_case 320x1080 0x0 xfce DUMMY1 bottom DUMMY0
end_case
run_case 320x1080 0x0 trayer 1 bottom DUMMY1
end_case

# Why the panel does not stand 8 points inside the top right corner of the
# work area of the monitor $1 $2 $3 $4 (pixels), whose top the dock $5
# pixels high takes; nothing when it does.
off_top_right() {
    local px py pw ph eight
    mapped || { echo "the panel does not show"; return; }
    read -r px py pw ph <<<"$(geometry "$panel")"
    eight=$(pixels 8)
    [ $((px + pw - $1 - $3 + eight)) -ge -1 ] && [ $((px + pw - $1 - $3 + eight)) -le 1 ] \
        && [ $((py - $2 - $5 - eight)) -ge -1 ] && [ $((py - $2 - $5 - eight)) -le 1 ] ||
        echo "the panel ($px $py $pw $ph) is not at the top right of the monitor $1 $2 $3 $4 below a band of $5"
}
at_top_right() { [ -z "$(off_top_right "$@")" ]; }
# Why the panel does not stand whole on a monitor over no dock; nothing
# when it does.
not_whole() {
    local px py pw ph box
    mapped || { echo "the panel does not show"; return; }
    read -r px py pw ph <<<"$(geometry "$panel")"
    [ -n "$(monitor_at "$px" "$py")" ] && [ "$(monitor_at "$px" "$py")" = "$(monitor_at $((px + pw - 1)) $((py + ph - 1)))" ] ||
        { echo "the panel ($px $py $pw $ph) is not whole on a monitor"; return; }
    while read -r box; do
        read -r dx dy dw dh <<<"$box"
        [ "$px" -lt $((dx + dw)) ] && [ "$dx" -lt $((px + pw)) ] && [ "$py" -lt $((dy + dh)) ] && [ "$dy" -lt $((py + ph)) ] &&
            { echo "the panel ($px $py $pw $ph) is over a dock ($box)"; return; }
    done < <(docks)
}
whole_over_no_dock() { [ -z "$(not_whole)" ]; }

# No tray at first: the panel shows at the top right of the pointer's
# monitor. A tray that then starts along the top of that monitor takes a
# band where the panel stands: the panel moves once, down out of it, and
# keeps its column. The monitor going away brings the panel whole onto the
# other one, over no dock.
case_name="no tray at first, the pointer on the external monitor, scale $scale"
echo "--- $case_name"
arrange 0x280 1280x0
xdotool mousemove 2200 500
start_roomwright QT_SCALE_FACTOR="$scale" QT_LOGGING_RULES="com.quon.app.ui.debug=true"
until_true at_top_right 1280 0 1920 1080 0 && keeps at_top_right 1280 0 1920 1080 0 ||
    fail "without a tray, $case_name: $(off_top_right 1280 0 1920 1080 0)"
echo "without a tray: the panel at $(geometry "$panel")"
watch_panel_states
# The first state seen before the tray starts.
until_true test -s "$home/states" || fail "the panel's states are not followed"
start_tray trayer 1 top
until_true icon >/dev/null || fail "the tray did not take the icon, $case_name"
until_true at_top_right 1280 0 1920 1080 25 && keeps at_top_right 1280 0 1920 1080 25 ||
    fail "a tray that took a band where the panel stands, $case_name: $(off_top_right 1280 0 1920 1080 25)"
states=$(panel_states)
[ "$(grep -c . <<<"$states")" -eq 2 ] || fail "the panel did not move once out of the tray's band: $(tr '\n' ';' <<<"$states")"
echo "a tray's band where it stood: the panel moved once, $(tr '\n' ';' <<<"$states")"
xrandr --output DUMMY1 --off || fail "xrandr could not turn the external monitor off"
until_true whole_over_no_dock && keeps whole_over_no_dock || fail "the external monitor gone, $case_name: $(not_whole)"
echo "the external monitor gone: the panel at $(geometry "$panel")"

echo "the panel hung from the icon on either monitor in every arrangement at the scale $scale"
