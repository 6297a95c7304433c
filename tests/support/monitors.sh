# Sourced by the end-to-end scripts that run on several monitors (Xorg's
# dummy driver, x_display.sh's start_x_monitors), after tray_desktop.sh:
# the monitors as RandR tells them, the desktop's docks and the icon
# window of ours the tray holds.

# The monitors: "NAME x y width height" a line, in pixels.
monitors() {
    xrandr --listmonitors | sed -nE 's/^ *[0-9]+: [+*]*([A-Z0-9]+) ([0-9]+)\/[0-9]+x([0-9]+)\/[0-9]+\+([0-9]+)\+([0-9]+).*/\1 \4 \5 \2 \3/p'
}
# The laptop (DUMMY0) at $1 and the external monitor (DUMMY1) at $2
# ("XxY"), the laptop the primary one.
arrange() {
    xrandr --addmode DUMMY1 1920x1080 2>/dev/null
    xrandr --output DUMMY0 --mode 1280x800 --pos "$1" --primary --output DUMMY1 --mode 1920x1080 --pos "$2" ||
        fail "xrandr could not arrange the monitors"
    until_true arranged "$1" "$2" || fail "the monitors are not arranged as asked: $(monitors)"
}
arranged() { monitors | grep -qx "DUMMY0 ${1/x/ } 1280 800" && monitors | grep -qx "DUMMY1 ${2/x/ } 1920 1080"; }
# The monitor named $1: "x y width height".
monitor_named() { monitors | awk -v name="$1" '$1 == name { print $2, $3, $4, $5 }'; }
# The monitor that holds the point $1 $2: "x y width height".
monitor_at() { monitors | awk -v px="$1" -v py="$2" '$2 <= px && px < $2 + $4 && $3 <= py && py < $3 + $5 { print $2, $3, $4, $5; exit }'; }

# The desktop's docks: every window the window manager lists that reserves
# room at an edge, "x y width height" a line.
docks() {
    local id
    for id in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
        xprop -id "$id" _NET_WM_STRUT_PARTIAL 2>/dev/null | grep -q '= ' && geometry "$id"
    done
}
# The dock that holds the point $1 $2.
dock_at() { docks | awk -v px="$1" -v py="$2" '$1 <= px && px < $1 + $3 && $2 <= py && py < $2 + $4 { print; exit }'; }

# The tray icon: "x y width height" of the window of ours the tray holds.
icon() {
    local line size place
    line=$(embedded_icons | head -n1)
    [ -n "$line" ] || return 1
    size=${line#* }
    place=${size#*[+-]}
    size=${size%%[+-]*}
    echo "${place%%[+-]*} ${place#*[+-]} ${size%x*} ${size#*x}"
}
