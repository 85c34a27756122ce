#!/bin/sh
# Lists the .bss sections under 4 KiB of the given objects as linker script
# lines, so that flat.ld keeps them below 64 KiB and puts the rest above.
#   small_bss.sh OUT OBJECT...
set -eu
out=$1
shift
tmp=$out.tmp
: >"$tmp"
for object in "$@"; do
    file=$(basename "$object")
    readelf -SW "$object" | sed -n 's/^ *\[ *[0-9]*\] *//p' |
        while read -r section type _address _offset size _rest; do
            case $section in .bss.*) ;; *) continue ;; esac
            [ "$type" = NOBITS ] || continue
            [ $((0x$size)) -lt 4096 ] || continue
            printf '    *%s(%s)\n' "$file" "$section"
        done >>"$tmp"
done
mv "$tmp" "$out"
