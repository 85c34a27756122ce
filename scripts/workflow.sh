#!/bin/sh
# The whole palette workflow on any picture, headless, with screenshots the
# programs take themselves:
#   PNG -> 320 x 200 PCX (netpbm) -> GGR + PGR -> view -> rearrange the palette
#   in huedesk -> remap the picture -> view again.
#   scripts/workflow.sh [picture.png] [output-dir]
# Without a picture it makes one with netpbm. Needs a build in build/.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
bin="$root/build/bin"
out=${2:-$root/build/workflow}
[ -x "$bin/pixpack" ] || { echo "build first: cmake -S . -B build && cmake --build build"; exit 1; }
mkdir -p "$out"
export PC_DISPLAY=headless

if [ -n "${1:-}" ]; then
    cp "$1" "$out/picture.png"
else
    ppmpat -squig 640 400 2>/dev/null | pnmtopng >"$out/picture.png"
fi
cd "$out"

# Any picture -> 320 x 200, 256 colours, 8-bit PCX.
pngtopnm picture.png | pamscale -width 320 -height 200 | pnmquant 256 2>/dev/null |
    ppmtopcx -8bit >PHOTO.pcx 2>/dev/null

"$bin/pixpack" PHOTO
"$bin/huegrab" PHOTO
printf ' ' | PC_SNAPSHOT=lookpic-before.png "$bin/lookpic" PHOTO

# Rearrange the palette: sort by brightness, swap two cells, write, quit.
cat >huedesk.script <<'SCRIPT'
snap huedesk-loaded.png
key b
drag 11 32 356 466
snap huedesk-sorted.png
key w
key q
SCRIPT
PC_SCRIPT=huedesk.script "$bin/huedesk" PHOTO.pgr </dev/null

"$bin/ggrmap" PHOTO.ggr NEWPAL.dif REMAPPED.ggr
printf ' ' | PC_SNAPSHOT=lookpic-after.png "$bin/lookpic" REMAPPED NEWPAL

if cmp -s lookpic-before.png lookpic-after.png; then
    echo "the remapped picture in the new palette looks exactly as before"
else
    echo "the remapped picture differs"; exit 1
fi
ls "$out"
