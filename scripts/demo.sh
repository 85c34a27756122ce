#!/bin/sh
# Builds everything and runs the tool chain on the bundled sample, then a
# short HUEDESK session on its palette. With a display the pictures appear in
# a window (press a key to go on); without one the runs are headless and the
# screens are written to build/demo/*.png.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

./scripts/deps.sh demo

cmake -S . -B build >/dev/null
cmake --build build -j "$jobs"

bin="$root/build/bin"
demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp sample/SUNSET.PCX "$demo/"
cd "$demo"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${PC_DISPLAY:-auto}" != headless ]; then
    headless=""
else
    headless=yes
    export PC_DISPLAY=headless
fi

"$bin/pixpack" SUNSET
"$bin/huegrab" SUNSET
if [ -n "$headless" ]; then
    # One key press from standard input ends the viewer.
    printf ' ' | PC_SNAPSHOT="$demo/lookpic.png" "$bin/lookpic" SUNSET
    echo "lookpic: screen written to $demo/lookpic.png"
else
    "$bin/lookpic" SUNSET
fi

if [ -n "$headless" ]; then
    # Sort by brightness, swap two cells with a drag, write the results, quit.
    cat >huedesk.script <<'SCRIPT'
key b
drag 30 60 250 200
snap huedesk.png
key w
key q
SCRIPT
    PC_SCRIPT=huedesk.script "$bin/huedesk" SUNSET.pgr </dev/null
    echo "huedesk: screen written to $demo/huedesk.png"
else
    "$bin/huedesk" SUNSET.pgr
fi
ls -l "$demo"
