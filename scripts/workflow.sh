#!/bin/sh
# The whole palette workflow on any picture:
#   picture -> 320 x 200 PCX (netpbm) -> GGR + PGR -> view -> rearrange the
#   palette in huedesk -> remap the picture -> view again.
#   scripts/workflow.sh [--show] [picture] [output-dir]
# The picture may be anything netpbm's anytopnm or ImageMagick reads (PNG,
# JPEG, GIF, BMP, ...); a 320 x 200 PCX is taken as it is. Without one it
# makes a picture with netpbm. The files are named after the picture (photo.jpg
# gives PHOTO.pcx, PHOTO.ggr, ...) and go to output-dir (default build/workflow
# in the source tree); relative paths are taken from the folder it is called in.
# Headless, the programs take their own screenshots and huedesk runs a scripted
# session (sort by brightness, one drag, write, quit); the two lookpic screens
# must then be identical. With --show and a display, lookpic and huedesk open
# their windows and the session is yours. Needs a build in build/ (or KIT_BIN).
set -eu
show=""
if [ "${1:-}" = "--show" ]; then
    show=yes
    shift
fi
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
if [ -n "$show" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${PC_DISPLAY:-auto}" != headless ]; then
    headless=""
else
    headless=yes
    export PC_DISPLAY=headless
fi

# The base name of the files: the picture's, upper case, at most 8 letters.
base=PHOTO
if [ -n "$picture" ]; then
    name=$(basename "$picture")
    base=$(printf '%s' "${name%.*}" | tr -c 'A-Za-z0-9_-' '_' | tr a-z A-Z | cut -c1-8)
    [ -n "$base" ] || base=PHOTO
fi
case $picture in
*.pcx | *.PCX | *.Pcx) is_pcx=yes ;;
*) is_pcx="" ;;
esac

made_out=""
[ -d "$out" ] || made_out=yes
mkdir -p "$out"
echo "writing into $out"
cd "$out"

# Any picture -> 320 x 200, 256 colours, 8-bit PCX, by way of files in a
# folder of its own, so that a step that fails leaves nothing half-made.
to_pnm() {
    if command -v anytopnm >/dev/null && command -v file >/dev/null; then
        anytopnm "$1"
    elif command -v convert >/dev/null; then
        convert "$1" ppm:-
    else
        echo "workflow.sh needs netpbm's anytopnm (and file) or ImageMagick to read $1" >&2
        return 1
    fi
}
if [ -n "$is_pcx" ]; then
    cp "$picture" "$base.pcx"
else
    steps=$(mktemp -d "$out/.workflow.XXXXXX")
    trap 'rm -rf "$steps"' EXIT
    if [ -n "$picture" ]; then
        ext=${picture##*/}
        case $ext in *.*) ext=.${ext##*.} ;; *) ext="" ;; esac
        cp "$picture" "$steps/picture$ext"
    else
        ext=.png
        ppmpat -squig 640 400 2>/dev/null | pnmtopng >"$steps/picture.png"
    fi
    if to_pnm "$steps/picture$ext" >"$steps/any.pnm" &&
        pamscale -width 320 -height 200 "$steps/any.pnm" >"$steps/scaled.pnm" &&
        pnmquant 256 "$steps/scaled.pnm" >"$steps/quant.pnm" 2>/dev/null &&
        ppmtopcx -8bit "$steps/quant.pnm" >"$steps/picture.pcx" 2>/dev/null; then
        mv "$steps/picture$ext" "picture$ext"
        mv "$steps/picture.pcx" "$base.pcx"
    else
        echo "cannot turn $picture into a 320 x 200 PCX" >&2
        rm -rf "$steps"
        cd "$here"
        [ -z "$made_out" ] || rmdir "$out" 2>/dev/null || true
        exit 1
    fi
fi

"$bin/pixpack" "$base"
"$bin/huegrab" "$base"
if [ -n "$headless" ]; then
    # One key press from standard input ends the viewer.
    printf ' ' | PC_SNAPSHOT=lookpic-before.png "$bin/lookpic" "$base"

    # Rearrange the palette: sort by brightness, swap two cells, write, quit.
    cat >huedesk.script <<'SCRIPT'
snap huedesk-loaded.png
key b
drag 11 32 356 466
snap huedesk-sorted.png
key w
key q
SCRIPT
    PC_SCRIPT=huedesk.script "$bin/huedesk" "$base.pgr" </dev/null
else
    "$bin/lookpic" "$base"
    rm -f NEWPAL.dif
    echo "huedesk: B sorts by brightness, drag to swap, W writes NEWPAL, Q quits"
    "$bin/huedesk" "$base.pgr"
    if [ ! -f NEWPAL.dif ]; then
        echo "huedesk wrote no NEWPAL.dif (W writes it); the files are in $out:"
        ls "$out"
        exit 0
    fi
fi

"$bin/ggrmap" "$base.ggr" NEWPAL.dif REMAPPED.ggr
if [ -n "$headless" ]; then
    printf ' ' | PC_SNAPSHOT=lookpic-after.png "$bin/lookpic" REMAPPED NEWPAL
    if cmp -s lookpic-before.png lookpic-after.png; then
        echo "the remapped picture in the new palette looks exactly as before"
    else
        echo "the remapped picture differs"
        exit 1
    fi
else
    "$bin/lookpic" REMAPPED NEWPAL
fi
echo "the files are in $out:"
ls "$out"
