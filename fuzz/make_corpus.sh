#!/bin/sh
# Makes the seed corpora in fuzz/corpus/ afresh: the sample picture through
# the built pixpack and huegrab, cut-down copies of what they write, and
# small hand-made inputs. Regression inputs (regress-*) are left alone.
#   fuzz/make_corpus.sh [bin-dir]      (default build/bin)
set -eu
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" && pwd)
corpus=$(pwd)/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes the bytes of a printf format (octal escapes for the binary ones).
bytes() { printf -- "$2" >"$1"; }
# $1 copies of the printf format $2.
repeat() {
    i=0
    while [ "$i" -lt "$1" ]; do
        printf "$2"
        i=$((i + 1))
    done
}
magic='Vorna team Picture file v1.0\032\000'

cp sample/SUNSET.PCX "$work/"
(cd "$work" && PC_DISPLAY=headless "$bin/pixpack" SUNSET >/dev/null &&
    PC_DISPLAY=headless "$bin/huegrab" SUNSET >/dev/null)
ggr="$work/SUNSET.ggr"
pgr="$work/SUNSET.pgr"

for target in fuzz_ggr fuzz_pgr fuzz_pcx fuzz_huedesk_palette fuzz_huedesk_names fuzz_script \
    fuzz_settings; do
    mkdir -p "$corpus/$target"
    find "$corpus/$target" -type f ! -name 'regress-*' -delete
done

# GGR: the real picture, cut at its header, inside it and in the middle of a run.
d="$corpus/fuzz_ggr"
cp "$ggr" "$d/sunset.ggr"
head -c 30 "$ggr" >"$d/header-only.ggr"
head -c 29 "$ggr" >"$d/short-header.ggr"
{ head -c 29 "$ggr"; printf '\001'; } >"$d/last-magic-byte.ggr"
head -c 2000 "$ggr" >"$d/truncated.ggr"
{ printf "$magic"; printf '\001\002\377'; } >"$d/count-at-end.ggr"
{ printf "$magic"; printf '\300\125\007'; } >"$d/zero-run.ggr"
{ printf "$magic"; repeat 200 '\377\007\377\007\377\007\377\007\377\007\305\007'; } \
    >"$d/one-value.ggr"
# 69,300 pixels: more than a picture holds.
{ printf "$magic"; repeat 1100 '\377\310'; } >"$d/overflow.ggr"
# Runs of one pixel throughout, then a break in them: the longest stream.
{ printf "$magic"; repeat 3000 '\301\300\301\301'; printf '\005'; repeat 100 '\301\377'; } \
    >"$d/runs-of-one.ggr"
# A count byte as the last byte of the reader's first 16,385-byte block.
{ printf "$magic"; repeat 8192 '\301\001'; printf '\305\007'; repeat 100 '\005'; } \
    >"$d/block-edge.ggr"

# PGR: the real palette, empty, one byte, one short, one long.
d="$corpus/fuzz_pgr"
cp "$pgr" "$d/sunset.pgr"
: >"$d/empty.pgr"
bytes "$d/one-byte.pgr" '\077'
head -c 767 "$pgr" >"$d/short.pgr"
{ cat "$pgr"; head -c 100 "$pgr"; } >"$d/long.pgr"

# PCX: the sample, its header alone, a wrong size, cut data, and small
# pictures with all-run rows and with runs that cross the row end.
d="$corpus/fuzz_pcx"
cp sample/SUNSET.PCX "$d/sunset.pcx"
head -c 128 sample/SUNSET.PCX >"$d/header-only.pcx"
head -c 4000 sample/SUNSET.PCX >"$d/truncated.pcx"
{ head -c 12 sample/SUNSET.PCX; printf '\054\001\054\001'; tail -c +17 sample/SUNSET.PCX |
    head -c 3000; } >"$d/300x300.pcx"
bytes "$d/tiny.pcx" '\012\005\001\010'
header() { head -c 128 sample/SUNSET.PCX; }
palette() { printf '\014'; tail -c 768 sample/SUNSET.PCX; }
{ header; repeat 200 '\377\007\377\007\377\007\377\007\377\007\305\007'; palette; } \
    >"$d/one-value.pcx"
# Each row: 315 pixels, then a run of 10 of which 5 are dropped.
{ header; repeat 200 '\377\001\377\002\377\003\377\004\377\005\312\011'; palette; } \
    >"$d/crossing-runs.pcx"
{ header; repeat 100 '\377\007\377\007\377\007\377\007\377\007\305\007'; printf '\305'; } \
    >"$d/count-at-end.pcx"
# The sample's header with one field changed: offset, then the new bytes.
header_with() { head -c "$1" sample/SUNSET.PCX; printf "$2"; tail -c +$(($1 + 1 + $3)) sample/SUNSET.PCX |
    head -c $((128 - $1 - $3)); }
# Rows of 322 bytes: each row a run of 63 and a remainder crossing into the
# padding, where it is dropped, and the padding's last pixel on its own.
{ header_with 66 '\102\001' 2; repeat 200 '\377\007\377\007\377\007\377\007\377\007\306\010\011';
    palette; } >"$d/padded-rows.pcx"
# Three planes and an uncompressed file: refused by the header test.
{ header_with 65 '\003' 1; repeat 600 '\377\007\377\007\377\007\377\007\377\007\305\007';
    palette; } >"$d/three-planes.pcx"
{ header_with 2 '\000' 1; head -c 64000 /dev/zero; palette; } >"$d/uncompressed.pcx"
# Rows of runs of one pixel, as the longest image data has them.
{ header; repeat 32000 '\301\310\301\311'; palette; } >"$d/runs-of-one.pcx"
# Row 0 begins with 511 empty runs and a pixel, which puts a count byte at
# the end of the row decoder's first 1,024-byte block.
{ header; repeat 511 '\300\000'; printf '\001\305\011'; repeat 199 \
    '\377\007\377\007\377\007\377\007\377\007\305\007'; palette; } >"$d/block-edge.pcx"

# HUEDESK palette files: a length byte (0 as it is, 1-3 padded past the
# 16-bit limits), then the content.
d="$corpus/fuzz_huedesk_palette"
{ printf '\000'; cat "$pgr"; } >"$d/sunset"
{ printf '\000'; head -c 767 "$pgr"; } >"$d/short"
{ printf '\000'; cat "$pgr"; head -c 132 "$pgr"; } >"$d/long"
for n in 1 2 3; do { printf "\\00$n"; cat "$pgr"; } >"$d/padded-$n"; done
bytes "$d/empty" '\000'

# HUEDESK command lines: words separated by zero bytes.
d="$corpus/fuzz_huedesk_names"
bytes "$d/plain" 'GAME'
bytes "$d/g-option" '-g\000DEMO'
bytes "$d/g-alone" '-g'
bytes "$d/g-upper" '-G\000DEMO'
bytes "$d/folder-wildcard" 'PALS\\G*'
bytes "$d/forward-slash" 'PALS/*.P?L'
bytes "$d/all" '*.*'
bytes "$d/other-ext" 'sky.pgr'
bytes "$d/drive" 'D:\\PALS\\G*'
bytes "$d/space" 'a b'
bytes "$d/folder-name" 'FOLDER.*'
bytes "$d/dots" 'x.y.*'
bytes "$d/non-ascii" '\303\251t\303\251'
bytes "$d/folder-only" 'PALS\\deep\\'
bytes "$d/extra-words" '-g\000PALS\\g?\000extra'
{ repeat 12 'abcdefghij'; } >"$d/long-name"

# Input scripts.
d="$corpus/fuzz_script"
bytes "$d/session" 'key b\ndrag 10 30 100 200\nkey w\nkey q\n'
bytes "$d/every-command" '# all of them\nkey Enter\nkey F10\nkey #\nkey pgup # comment\ntype hello world\nmove 0 4095\npress right\nrelease\nclick 5 5 middle\nsnap out.png\nwait 3\n\n'
bytes "$d/crlf" 'key Esc\r\nmove 1 2\r\n'
bytes "$d/bad-move" 'move 1\n'
bytes "$d/bad-wait" 'wait 0\n'
bytes "$d/unknown" 'frobnicate 1 2\n'
bytes "$d/empty-type" 'type\n'
bytes "$d/big-number" 'move 99999999999 1\n'

# Settings: NAME=value lines.
d="$corpus/fuzz_settings"
bytes "$d/headless" 'PC_DISPLAY=headless\nPC_TIMING=virtual\n'
bytes "$d/everything" 'PC_DISPLAY=window\nPC_TIMING=real\nPC_SNAPSHOT=a.png\nPC_SCRIPT=s.txt\nPC_WINDOW_CAPTURE=w.png\nPC_SCALE=3\nPC_MOUSE=no\nPC_CPU=80286\nPC_FPU=0\nPC_DISPLAY_CODE=0x08\nPC_EGA=mono\nPC_EQUIPMENT=0x0026\n'
bytes "$d/none" 'PC_DISPLAY_CODE=none\nPC_EGA=none\nPC_SCALE=0x10\n'
bytes "$d/bad-scale" 'PC_SCALE=17\n'
bytes "$d/bad-code" 'PC_DISPLAY_CODE=0x1FF\n'
bytes "$d/bad-equipment" 'PC_EQUIPMENT=-1\n'
bytes "$d/bad-display" 'PC_DISPLAY=vga\n'

# Palettes for the readers of palconv: the sample's palette written by
# palconv in each format, a short one, the fixtures of tests/palettes, and
# cut or broken copies.
for format in pgr gpl jasc riff act hex png; do
    d="$corpus/fuzz_palconv_$format"
    mkdir -p "$d"
    find "$d" -type f ! -name 'regress-*' -delete
    "$bin/palconv" -f "$format" "$pgr" "$d/sunset"
    printf '0c2238\nffffff\n' | "$bin/palconv" -f "$format" - "$d/two"
    head -c 40 "$d/sunset" >"$d/cut"
done
"$bin/palconv" -f png -strip "$pgr" "$corpus/fuzz_palconv_png/strip"
cp tests/palettes/*.gpl "$corpus/fuzz_palconv_gpl/"
cp tests/palettes/*.hex "$corpus/fuzz_palconv_hex/"
cp tests/palettes/*-jasc.pal "$corpus/fuzz_palconv_jasc/"
bytes "$corpus/fuzz_palconv_gpl/rgba" 'GIMP Palette\nChannels: RGBA\n1 2 3 4 x\n'
bytes "$corpus/fuzz_palconv_jasc/extra" 'JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n'
bytes "$corpus/fuzz_palconv_riff/no-data" 'RIFF\014\000\000\000PAL offl\000\000\000\000'
bytes "$corpus/fuzz_palconv_hex/hash" '#A0B0C0\n\n#ffffff\n'
bytes "$corpus/fuzz_palconv_gpl/names" 'GIMP Palette\nName: a\rb\nColumns: 3\n1 2 3 Red\r1\n4 5 6\n'

# PCX palettes: the sample, its header with only the palette behind it, and
# copies without the marker, cut inside the palette, and of 24 bits in
# three planes.
d="$corpus/fuzz_palconv_pcx"
mkdir -p "$d"
find "$d" -type f ! -name 'regress-*' -delete
cp sample/SUNSET.PCX "$d/sunset.pcx"
{ header; palette; } >"$d/palette-only.pcx"
{ header; printf '\015'; tail -c 768 sample/SUNSET.PCX; } >"$d/no-marker.pcx"
{ header; palette; } | head -c 600 >"$d/cut.pcx"
{ head -c 3 sample/SUNSET.PCX; printf '\010'; head -c 65 sample/SUNSET.PCX | tail -c 61; printf '\003';
    tail -c +67 sample/SUNSET.PCX | head -c 62; palette; } >"$d/24-bit.pcx"
