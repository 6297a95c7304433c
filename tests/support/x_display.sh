# Sourced by the end-to-end scripts: a private home folder, the processes to
# end on exit, and an Xvfb display of the size given to start_x_display
# (exits 77 when no X server can start).
home=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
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

# Polls `$@` for up to 20 s (a loaded machine starts the tray and windows slowly).
until_true() { for _ in $(seq 1 200); do "$@" && return 0; sleep 0.1; done; return 1; }

start_x_display() {
    exec 5>"$home/display"
    Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp >"$home/xvfb.log" 2>&1 &
    pids+=($!)
    until_true test -s "$home/display"
    if [ ! -s "$home/display" ]; then echo "no X server could start"; exit 77; fi
    export DISPLAY=":$(head -n1 "$home/display")"
    export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
}
