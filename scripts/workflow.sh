#!/bin/sh
# The whole palette workflow on any picture, headless, with screenshots the
# programs take themselves:
#   PNG -> 320 x 200 PCX (netpbm) -> GGR + PGR -> view -> rearrange the palette
#   in huedesk -> remap the picture -> view again.
#   scripts/workflow.sh [picture.png] [output-dir]
# Relative paths are taken from the folder it is called in. Without a picture
# it makes one with netpbm; the output goes to output-dir (default
# build/workflow in the source tree). Needs a build in build/.
set -eu
here=$(pwd)
# A path as given, from the folder the script was called in.
from_here() {
    case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$here" "$1" ;;
    esac
}
picture=""
[ -n "${1:-}" ] && picture=$(from_here "$1")
[ -n "${2:-}" ] && out=$(from_here "$2")
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${KIT_BIN:-$root/build/bin} # the programs; another build with KIT_BIN
out=${out:-$root/build/workflow}
[ -x "$bin/pixpack" ] || { echo "build first: cmake -S . -B build && cmake --build build"; exit 1; }
if [ -n "$picture" ] && [ ! -f "$picture" ]; then
    echo "no picture $picture" >&2
    exit 1
fi
mkdir -p "$out"
echo "writing into $out"
export PC_DISPLAY=headless

if [ -n "$picture" ]; then
    cp "$picture" "$out/picture.png"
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
echo "the files are in $out:"
ls "$out"
