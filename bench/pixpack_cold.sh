#!/bin/sh
# pixpack's cold start against netpbm's pcxtoppm: a new process each run,
# the two alternating (so each starts after the other has run), both writing
# a file: pixpack its GGR (beside the target, synced, renamed over it),
# pcxtoppm its PPM through its standard output. On the sample and eight
# other PCX files; per round the medians of each picture summed, and the
# ratio pixpack / pcxtoppm of CPU (user + system) and of wall time.
#   bench/pixpack_cold.sh [build-dir] [runs per picture and round]   (build 21)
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
for round in 1 2 3; do
    : >times
    for f in ./*.pcx; do
        name=$(basename "$f" .pcx)
        "$runner" alternate "$runs" "pixpack-$name" /dev/null "$bin/pixpack" "$f" "$name.ggr" -- \
            "pcxtoppm-$name" "$name.ppm" pcxtoppm "$f" >>times
    done
    cpu="$cpu $(ratio "$(sum_of_medians times pixpack 2)" "$(sum_of_medians times pcxtoppm 2)")"
    wall="$wall $(ratio "$(sum_of_medians times pixpack 3)" "$(sum_of_medians times pcxtoppm 3)")"
done
printf 'pixpack / pcxtoppm, cold starts, %d runs per picture and round, 9 pictures\n' "$runs"
report "CPU" "<= 0.7" $cpu
report "wall" "-" $wall
