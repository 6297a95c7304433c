#!/usr/bin/env bash
# Renders the README's screenshots (docs/screenshots/*.png) from the real
# views of the preview house: the panel, the rooms pane, the music browser
# and the desktop widget. Run it by hand after a change to what these
# screens show, then commit the PNGs; ./test never runs it.
#
#   tools/screenshots.sh            # into docs/screenshots
#   tools/screenshots.sh /tmp/shots # anywhere else
#
# It builds roomwright-screenshots in the test build (build/test) when ./test
# has made one, else in the release build that ./run makes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
tools/ensure-packages "${BUILD_PACKAGES[@]}" "${FONT_PACKAGES[@]}"
out=$(realpath -m "${1:-docs/screenshots}")

if [ -f build/test/CMakeCache.txt ]; then
    build=build/test
else
    build=build/release
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROOMWRIGHT_TESTS=OFF
fi
cmake --build "$build" --target roomwright-screenshots

# A home of its own: the preview house starts from nothing and the user's
# settings and records stay untouched.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$build/tools/screenshots/roomwright-screenshots" "$out"
