#!/bin/sh
# pixpack's cold start against netpbm's pcxtoppm: a new process each run,
# the two alternating (so each starts after the other has run), both writing
# a file: pixpack its GGR (beside the target, synced, renamed over it),
# pcxtoppm its PPM through its standard output; bench/floor.c, the least a
# durable converter does, runs among them. On the sample and eight
# other PCX files; per round the medians of each picture summed, and the
# ratio pixpack / pcxtoppm of CPU (user + system) and of wall time, and
# floor / pcxtoppm of CPU.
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
floor_cpu=""
for round in 1 2 3; do
    : >times
    for f in ./*.pcx; do
        name=$(basename "$f" .pcx)
        "$runner" alternate "$runs" "pixpack-$name" /dev/null "$bin/pixpack" "$f" "$name.ggr" -- \
            "pcxtoppm-$name" "$name.ppm" pcxtoppm "$f" -- \
            "floor-$name" /dev/null "$floor" "$f" "$name.floor" >>times
    done
    cpu="$cpu $(ratio "$(sum_of_medians times pixpack 2)" "$(sum_of_medians times pcxtoppm 2)")"
    wall="$wall $(ratio "$(sum_of_medians times pixpack 3)" "$(sum_of_medians times pcxtoppm 3)")"
    floor_cpu="$floor_cpu $(ratio "$(sum_of_medians times floor 2)" "$(sum_of_medians times pcxtoppm 2)")"
done
printf 'pixpack / pcxtoppm, cold starts, %d runs per picture and round, 9 pictures\n' "$runs"
report "CPU" "<= 0.7" $cpu
report "wall" "-" $wall
report "floor's CPU (bench/floor.c: read, write, sync, rename)" "-" $floor_cpu
