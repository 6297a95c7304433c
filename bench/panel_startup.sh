#!/usr/bin/env bash
# Runs bench_panel_startup on a private Xvfb display with openbox and trayer,
# as the end-to-end checks do:
#   bench/panel_startup.sh build/bench/bench/bench_panel_startup build/bench/src/roomwright [runs]
set -u
bench="$1"; app="$2"; runs="${3:-3}"
for tool in Xvfb openbox trayer xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
source "$(dirname "$0")/../tests/support/x_display.sh"
start_x_display 1440x900
openbox --sm-disable >"$home/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 25 --SetDockType true --SetPartialStrut true \
    >"$home/trayer.log" 2>&1 &
pids+=($!)
until_true xdotool search --classname trayer >/dev/null || { echo "trayer did not start"; exit 1; }
"$bench" "$app" "$runs"
