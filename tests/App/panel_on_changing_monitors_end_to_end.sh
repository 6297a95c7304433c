#!/usr/bin/env bash
# The panel on a real desktop shell ($2: "gnome", GNOME Shell 43 in X11 mode
# with its AppIndicator extension; "xfce", xfwm4 and Xfce's panel with its
# notification area, along the top of the primary monitor) on a laptop
# (1280 × 800, the primary) with an external monitor (1920 × 1080) left of
# it, on Xorg with its dummy driver, the pointer on the external monitor.
# While the panel shows, the external monitor is turned off, and turned on
# again right of the laptop; each moves the laptop and the shell's bar with
# it (GNOME Shell leaves the icon's own window where it was, and draws the
# icon in its bar; xfwm4 leaves the work area at the whole screen once the
# laptop is alone), through the shell's display settings on GNOME and
# through RandR on Xfce. After each change, and after a click on the icon
# hides the panel and the next shows it, the panel hangs from the icon as
# the screen shows it: whole on its monitor, 8 below the bar that holds it,
# over the icon's column.
set -u
app="$1"
shell="$2"
support="$(dirname "$0")/../support"
source "$support/x_display.sh"
source "$support/tray_desktop.sh"
source "$support/desktop_shell.sh"
case "$shell" in
gnome)
    source "$support/gnome_shell.sh"
    require_tools gnome-shell gsettings
    [ -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ] || fail "missing GNOME Shell's AppIndicator extension"
    ;;
xfce)
    source "$support/xfce_panel.sh"
    require_tools xfwm4 xfce4-panel xfconf-query
    [ -n "$(ls /usr/lib/*/xfce4/panel/plugins/libsystray.so 2>/dev/null)" ] || fail "missing the panel's notification area"
    ;;
*) echo "no shell $shell"; exit 2 ;;
esac
source "$support/monitors.sh"
require_tools Xorg xrandr xdotool xwininfo xprop dbus-daemon gdbus python3
[ -n "$(ls /usr/lib/xorg/modules/drivers/dummy_drv.so 2>/dev/null)" ] || fail "missing Xorg's dummy video driver"
start_x_monitors
# Both on before the shell starts, which then takes them as monitors.
arrange 0x280 1280x0
prepare_session

# The primary monitor: "x y width height".
primary() { xrandr --listmonitors | sed -nE 's/^ *[0-9]+: \+\*[A-Z0-9]+ ([0-9]+)\/[0-9]+x([0-9]+)\/[0-9]+\+([0-9]+)\+([0-9]+).*/\3 \4 \1 \2/p'; }

if [ "$shell" = gnome ]; then
    # The top of the work area of the monitor at $1 $2 $3 $4, as the window
    # manager gives each monitor's (_GTK_WORKAREAS_D0): the bottom of the
    # shell's bar there.
    band_bottom_at() {
        xprop -root _GTK_WORKAREAS_D0 2>/dev/null | sed -nE 's/^[^=]*= *//p' | tr -d ' ' | tr ',' '\n' | paste -d' ' - - - - |
            awk -v mx="$1" -v my="$2" -v mw="$3" -v mh="$4" '$1 >= mx && $1 < mx + mw && $2 >= my && $2 < my + mh { print $2; exit }'
    }
    # The icon as the bar draws it (the shell leaves the icon's own window
    # behind as the bar moves): what stands out right of the clock, left of
    # the system menu, on the primary monitor (our one icon, which may be
    # read as more than one run of columns).
    icon_shown() {
        local mx my mw mh bar
        read -r mx my mw mh <<<"$(primary)" || return 1
        bar=$(band_bottom_at "$mx" "$my" "$mw" "$mh")
        [ -n "$bar" ] && [ "$bar" -gt "$my" ] || return 1
        xdotool mousemove $((mx + 400)) $((my + 300))
        python3 "$support/tray_pixels.py" icons $((mx + mw / 2 + 100)) "$my" $((mw / 2 - 100)) $((bar - my)) |
            head -n -1 | awk 'NR == 1 || $1 < x { x = $1 } NR == 1 || $2 < y { y = $2 }
                $1 + $3 > r { r = $1 + $3 } $2 + $4 > b { b = $2 + $4 }
                END { if (!NR) exit 1; print x, y, r - x, b - y }'
    }
    # The monitors as "CONNECTOR:WIDTHxHEIGHT:X:Y[:primary]" name them, the
    # others off, through the shell's display settings: the shell puts back
    # its own arrangement after a change it did not make itself.
    displays() { python3 "$support/gnome_displays.py" "$@" || fail "the shell did not take the monitors $*"; }
    start_shell
else
    set_panel /panels/panel-1/output-name Primary
    icon_shown() { icon; }
    # The same through RandR, which xfwm4 and Xfce's panel follow.
    displays() {
        local given connector size x y args=()
        for connector in DUMMY0 DUMMY1; do
            given=$(printf '%s\n' "$@" | grep "^$connector:") || { args+=(--output "$connector" --off); continue; }
            IFS=: read -r connector size x y _ <<<"$given"
            args+=(--output "$connector" --mode "$size" --pos "${x}x$y")
            [[ "$given" != *:primary ]] || args+=(--primary)
        done
        xrandr "${args[@]}" || fail "xrandr could not set the monitors $*"
    }
    launch_shell
    panel_up() { kill -0 "$shell_pid" 2>/dev/null && [ -n "$(docks)" ] && bus_name_owned org.kde.StatusNotifierWatcher; }
    within 60 panel_up || fail "xfce4-panel did not start with its notification area: $(docks)"
fi
# True once RandR tells the monitors "NAME x y width height" given, one an
# argument, and no others.
monitors_are() { [ "$(monitors | sort)" = "$(printf '%s\n' "$@" | sort)" ]; }
# Why the panel does not hang from the icon as the screen shows it;
# nothing when it does.
misplaced() {
    local ix iy iw ih cx cy mx my mw mh px py pw ph band dx dy dw dh
    read -r ix iy iw ih <<<"$(icon_shown)" || { echo "no icon shown"; return; }
    cx=$((ix + iw / 2)) cy=$((iy + ih / 2))
    read -r mx my mw mh <<<"$(monitor_at "$cx" "$cy")" || { echo "the icon at $cx $cy is on no monitor"; return; }
    if [ "$shell" = gnome ]; then
        band=$(band_bottom_at "$mx" "$my" "$mw" "$mh")
    else
        read -r dx dy dw dh <<<"$(dock_at "$cx" "$cy")" || { echo "the icon at $cx $cy is in no dock"; return; }
        band=$((dy + dh))
    fi
    [ -n "$band" ] || { echo "no bar on the icon's monitor ($mx $my $mw $mh)"; return; }
    mapped || { echo "the panel does not show"; return; }
    read -r px py pw ph <<<"$(geometry "$panel")"
    if [ "$px" -lt "$mx" ] || [ "$py" -lt "$my" ] || [ $((px + pw)) -gt $((mx + mw)) ] || [ $((py + ph)) -gt $((my + mh)) ]; then
        echo "the panel ($px $py $pw $ph) is not whole on the icon's monitor ($mx $my $mw $mh)"
    elif [ "$py" -ne $((band + 8)) ]; then
        echo "the panel ($px $py $pw $ph) stands $((py - band)) pixels below the bar that holds the icon (its bottom at $band), not 8"
    elif [ "$px" -gt "$cx" ] || [ "$cx" -ge $((px + pw)) ]; then
        echo "the panel ($px $py $pw $ph) is not over the icon's column ($cx)"
    fi
}
hangs_from_icon() { [ -z "$(misplaced)" ]; }
expect_hanging() {
    within 30 hangs_from_icon && keeps hangs_from_icon ||
        fail "$1: $(misplaced); the icon shown at $(icon_shown), its window at $(icon); monitors: $(monitors | tr '\n' ';')"
    echo "$1: the panel at $(geometry "$panel") hangs from the icon shown at $(icon_shown)"
}
# Clicks the icon where the screen shows it; the panel shows or hides ($1).
click_icon() {
    local ix iy iw ih
    read -r ix iy iw ih <<<"$(icon_shown)" || fail "no icon shown to click"
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
    within 20 "$1" || fail "a click on the icon did not leave the panel $1"
    past_double_click
}
expect_hanging_after_clicks() {
    click_icon unmapped
    click_icon mapped
    expect_hanging "$1, hidden and shown again by clicks on the icon"
}

displays DUMMY1:1920x1080:0:0 DUMMY0:1280x800:1920:280:primary
until_true monitors_are "DUMMY0 1920 280 1280 800" "DUMMY1 0 0 1920 1080" || fail "the monitors are not as asked: $(monitors)"
read -r x y w h <<<"$(monitor_named DUMMY1)"
xdotool mousemove $((x + w / 2)) $((y + h / 2))
start_roomwright QT_LOGGING_RULES="com.quon.app.ui.debug=true"
expect_hanging "at launch"

displays DUMMY0:1280x800:0:0:primary
until_true monitors_are "DUMMY0 0 0 1280 800" || fail "the external monitor is still on: $(monitors)"
expect_hanging "the external monitor turned off"
expect_hanging_after_clicks "on the laptop alone"

displays DUMMY0:1280x800:0:280:primary DUMMY1:1920x1080:1280:0
until_true monitors_are "DUMMY0 0 280 1280 800" "DUMMY1 1280 0 1920 1080" || fail "the monitors are not as asked: $(monitors)"
expect_hanging "the external monitor turned on again right of the laptop"
expect_hanging_after_clicks "the laptop left of the external monitor"

quit_roomwright
echo "on $shell: the panel hung from the icon as the external monitor went and came back"
