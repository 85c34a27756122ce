#!/bin/sh
# pixpack against netpbm's pcxtoppm in repeated runs: each program run many
# times in a row on one picture (a new process each run, so each run finds
# the caches as its own last run left them), the two programs' batches
# alternating, both writing a file: pixpack its GGR (beside the target,
# synced, renamed over it), pcxtoppm its PPM through its standard output. On
# the sample and eight other PCX files; per round the medians of each picture
# summed, and the ratio pixpack / pcxtoppm of CPU (user + system) and wall.
# bench/pixpack_cold.sh measures the cold start.
#   bench/compare_pcxtoppm.sh [build-dir] [runs per picture and round]   (build 21)
# Needs netpbm and a C compiler.
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
bench_init "${1:-build}"
runs=${2:-21}
make_pictures "$work"
cd "$work"

cpu=""
wall=""
turn=0
for round in 1 2 3; do
    : >times
    for f in ./*.pcx; do
        name=$(basename "$f" .pcx)
        set -- "pixpack-$name" /dev/null "$bin/pixpack" "$f" "$name.ggr"
        if [ $((turn % 2)) -eq 0 ]; then
            "$runner" batch "$runs" "$@" -- "pcxtoppm-$name" "$name.ppm" pcxtoppm "$f" >>times
        else
            "$runner" batch "$runs" "pcxtoppm-$name" "$name.ppm" pcxtoppm "$f" -- "$@" >>times
        fi
        turn=$((turn + 1))
    done
    cpu="$cpu $(ratio "$(sum_of_medians times pixpack 2)" "$(sum_of_medians times pcxtoppm 2)")"
    wall="$wall $(ratio "$(sum_of_medians times pixpack 3)" "$(sum_of_medians times pcxtoppm 3)")"
done
printf 'pixpack / pcxtoppm, repeated runs, %d in a row per picture and round, 9 pictures\n' "$runs"
report "CPU" "<= 0.6" $cpu
report "wall" "-" $wall
