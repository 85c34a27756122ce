#!/bin/sh
# Side-by-side: pixpack against netpbm's pcxtoppm on the same 320 x 200
# 256-colour PCX files (made by ppmtopcx -8bit from generated pictures).
# Reports the ratio of whole-process times: pixpack / pcxtoppm.
#   bench/compare_pcxtoppm.sh [build-dir] [runs-per-file]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-200}

if ! command -v pcxtoppm >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get install -y -qq netpbm
fi
pixpack="$(pwd)/$build/bin/pixpack"
[ -x "$pixpack" ] || { echo "build first: $pixpack missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for pattern in gingham2 madras tartan poles squig camo anticamo; do
    ppmpat -"$pattern" 320 200 2>/dev/null | pnmquant 256 2>/dev/null | ppmtopcx -8bit >"$pattern.pcx" 2>/dev/null
done
pgmnoise 320 200 2>/dev/null | pgmtoppm white 2>/dev/null | pnmquant 256 2>/dev/null |
    ppmtopcx -8bit >noise.pcx 2>/dev/null

# Seconds for `runs` runs of a command on every file.
timed() {
    start=$(date +%s.%N)
    i=0
    while [ $i -lt "$runs" ]; do
        for f in *.pcx; do "$@" "$f"; done
        i=$((i + 1))
    done
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
run_pixpack() { "$pixpack" "$1" >/dev/null; }
run_pcxtoppm() { pcxtoppm "$1" >/dev/null 2>&1; }

files=$(ls *.pcx | wc -l)
t_pix=$(timed run_pixpack)
t_ref=$(timed run_pcxtoppm)
printf 'files: %d, runs each: %d\n' "$files" "$runs"
printf 'pixpack  %.3f s\npcxtoppm %.3f s\n' "$t_pix" "$t_ref"
printf 'ratio pixpack / pcxtoppm: %.2f\n' "$(echo "$t_pix / $t_ref" | bc -l)"
