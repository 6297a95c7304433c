#!/usr/bin/env bash
# Runs bench_panel_startup on a private Xvfb display with openbox and trayer,
# as the end-to-end checks do:
#   bench/panel_startup.sh build/bench/bench/bench_panel_startup build/bench/src/roomwright [runs]
set -u
bench="$1"; app="$2"; runs="${3:-3}"
source "$(dirname "$0")/../tests/support/x_display.sh"
source "$(dirname "$0")/../tests/support/tray_desktop.sh"
require_tools Xvfb openbox trayer xdotool
start_x_display 1440x900
fail() { echo "$*"; exit 1; }
start_tray_desktop
"$bench" "$app" "$runs"
