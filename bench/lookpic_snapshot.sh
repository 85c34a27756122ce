#!/bin/sh
# lookpic headless writing its screen as a PNG snapshot, against netpbm's
# `pcxtoppm | pnmtopng` making a PNG of the same picture; both command lines
# through sh, a new process each run, the two alternating. On the sample and
# eight other pictures (lookpic's GGR and PGR made by pixpack and huegrab);
# per round the medians of each picture summed, and the ratio lookpic /
# the pipeline of CPU (every process) and wall time.
#   bench/lookpic_snapshot.sh [build-dir] [runs per picture and round]   (build 21)
# Needs netpbm and a C compiler.
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
command -v pnmtopng >/dev/null || { echo "needs pnmtopng (netpbm)"; exit 1; }
bench_pictures "${1:-build}" "${2:-21}"
for f in ./*.pcx; do
    "$bin/pixpack" "$f" >/dev/null
    "$bin/huegrab" "$f" >/dev/null
done

cpu=""
wall=""
for round in 1 2 3; do
    : >times
    for f in ./*.pcx; do
        name=$(basename "$f" .pcx)
        "$runner" alternate "$runs" "lookpic-$name" /dev/null \
            sh -c 'PC_SNAPSHOT="$2.png" "$0" "$1" </dev/null >/dev/null' "$bin/lookpic" "$name" "$name-lookpic" -- \
            "netpbm-$name" /dev/null sh -c 'pcxtoppm "$0" | pnmtopng >"$1.png"' "$f" "$name-netpbm" >>times
    done
    add_ratios times lookpic netpbm
done
[ -s sunset-lookpic.png ] || { echo "lookpic wrote no snapshot"; exit 1; }
printf 'lookpic headless to its snapshot / pcxtoppm | pnmtopng, %d runs per picture and round, 9 pictures\n' "$runs"
report "CPU" "<= 1.0" $cpu
report "wall" "-" $wall
