# Sourced by the end-to-end scripts: a private home folder, the processes to
# end on exit, and an Xvfb display of the size given to start_x_display or
# an Xorg one of several monitors (start_x_monitors; exits 77 when no X
# server can start), with settings that keep the application's outside
# services on loopback.
home=$(mktemp -d)
pids=()
# True while the process $1 is still a child of this check: the process
# ids of those that have ended are soon given to others (the polls start
# many processes, and ids run up to only 32768).
# (The parent's id is the field after the state, past the name in brackets.)
still_ours() { [ "$(sed -E 's/.*\) [A-Za-z] ([0-9]+) .*/\1/' "/proc/$1/stat" 2>/dev/null)" = "$$" ]; }
cleanup() {
    for pid in "${pids[@]}"; do still_ours "$pid" && kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

# Fails the check when one of the programs named is not installed.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
    done
}

# True while anything of a server on display $1 is left: its lock file, its
# socket file or its abstract socket.
display_in_use() {
    [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] || ss -xlH | grep -q "@/tmp/.X11-unix/X$1 "
}

# True once the server with process id $1 answers on display $2 (up to
# 20 s); false as soon as it has exited.
x_server_answers() {
    for _ in $(seq 1 200); do
        kill -0 "$1" 2>/dev/null || return 1
        xdpyinfo -display "$2" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Polls `$@` for up to 20 s (a loaded machine starts the tray and windows slowly).
until_true() { for _ in $(seq 1 200); do "$@" && return 0; sleep 0.1; done; return 1; }
# The same, looking every 10 ms: for a step that is to follow a change at once.
until_true_at_once() { for _ in $(seq 1 2000); do "$@" && return 0; sleep 0.01; done; return 1; }

# The application's settings file: every outside service (the preview
# track's notes look up its artwork and lyrics) at a loopback port where
# nothing listens, so each request is refused at once and none leaves the
# machine; the arguments (name=address) point some at a server of the check.
write_settings() {
    local name address override
    mkdir -p "$XDG_CONFIG_HOME/Roomwright"
    {
        echo "[services]"
        for name in sonosControl sonosLogin itunes lrclib netease kugou kugouSite appleMusicAPI appleMusicWeb news; do
            address=http://127.0.0.1:1
            for override in "$@"; do
                [ "${override%%=*}" = "$name" ] && address=${override#*=}
            done
            echo "$name=$address"
        done
    } >"$XDG_CONFIG_HOME/Roomwright/Roomwright.conf"
}

# A display number of our own, away from the low numbers and xvfb-run's 99.
# Xvfb's own choice (-displayfd) is not safe with checks running side by
# side: a server can take a number whose previous server is still leaving
# (its abstract socket still listens), and clients then reach the wrong one
# or none. Numbers are chosen one check at a time, only where nothing at all
# is left of an earlier server, and the lock is held until ours answers.
# Runs the server `$@` with the display's name first; its output in
# $home/xserver.log.
start_x_server() {
    local tries number server started=""
    exec 6>"${TMPDIR:-/tmp}/roomwright-xvfb.lock"
    flock 6
    for tries in 1 2 3 4 5 6 7 8; do
        number=$((RANDOM % 800 + 200))
        display_in_use "$number" && continue
        "$1" ":$number" "${@:2}" >"$home/xserver.log" 2>&1 6>&- &
        server=$!
        if x_server_answers "$server" ":$number"; then
            pids+=("$server")
            export DISPLAY=":$number"
            # A key the check presses is one press: on a busy machine
            # xdotool's release may come later than the server's
            # auto-repeat delay, which would press it again.
            xset r off
            started=yes
            break
        fi
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    done
    flock -u 6
    exec 6>&-
    if [ -z "$started" ]; then echo "no X server could start"; cat "$home/xserver.log"; exit 77; fi
    export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    write_settings
    # An X11 session of its own, whatever the session the checks run from.
    unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XDG_SESSION_TYPE
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
}

# Xvfb with one screen of the size given ("WIDTHxHEIGHT").
start_x_display() { start_x_server Xvfb -screen 0 "$1x24" -nolisten tcp -noreset; }

# Xorg with its dummy video driver: one RandR output per monitor (DUMMY0,
# DUMMY1, …), which Qt, GTK's panels and window managers read as monitors
# of their own, each given a mode and a place with xrandr; a screen of up to
# 5120 × 3200. Xorg as root needs no console; it reads no input devices
# (xdotool's go through XTEST).
start_x_monitors() {
    cat >"$home/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 5120 3200
    EndSubSection
EndSection
CONF
    start_x_server Xorg -config "$home/xorg.conf" -noreset -nolisten tcp -logfile "$home/xorg.log"
}
