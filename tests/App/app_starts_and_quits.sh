#!/usr/bin/env bash
# Starts roomwright on the X server of the test run, checks that it stays up
# without the web engine or a GL driver in its memory (only a sign-in loads
# them), then sends SIGTERM and expects a clean exit.
set -u
app="$1"
if [ -z "${DISPLAY:-}" ]; then
    echo "no X server for this run"
    exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
# Graphics drivers loaded at run time keep allocations this check is not about.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
"$app" -RoomwrightGuest >"$home/log" 2>&1 &
pid=$!
for _ in $(seq 1 30); do
    sleep 0.1
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "roomwright exited early:"; cat "$home/log"; exit 1
    fi
done
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
    echo "roomwright did not stay up:"; cat "$home/log"; exit 1
fi
engine='libQt6WebEngine|libGLX_mesa|_dri\.so'
if grep -Eq "$engine" "/proc/$pid/maps"; then
    echo "the web engine or a GL driver is loaded at start:"; grep -E "$engine" "/proc/$pid/maps" | head -3
    kill -KILL "$pid"; exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "roomwright ignored SIGTERM"; kill -KILL "$pid"; exit 1
fi
wait "$pid"; status=$?
cat "$home/log"
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
echo "started, stayed up, quit cleanly"
