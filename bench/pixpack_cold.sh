#!/bin/sh
# pixpack's cold start against netpbm's pcxtoppm: a new process each run,
# the two alternating (so each starts after the other has run), both writing
# a file: pixpack its GGR (beside the target, synced, renamed over it),
# pcxtoppm its PPM through its standard output; bench/floor.c, the least a
# durable converter does, runs among them. On the sample and eight
# other PCX files; per round the medians of each picture summed, and the
# ratio pixpack / pcxtoppm of CPU (user + system) and of wall time, and
# floor / pcxtoppm of CPU; once over the outputs of the runs before, once
# each run writing a new file.
#   bench/pixpack_cold.sh [build-dir] [runs per picture and round]   (build 21)
# Needs netpbm and a C compiler.
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
bench_pictures "${1:-build}" "${2:-21}"

# measure: pixpack, pcxtoppm and the floor on one picture, alternating.
measure() {
    RUNNER_REMOVE=$remove "$runner" alternate "$runs" \
        "pixpack-$name" /dev/null "$bin/pixpack" "$f" "$name.ggr" -- \
        "pcxtoppm-$name" "$name.ppm" pcxtoppm "$f" -- \
        "floor-$name" /dev/null "$floor" "$f" "$name.floor"
}
printf 'pixpack / pcxtoppm, cold starts, %d runs per picture and round, 9 pictures\n' "$runs"
report_pixpack "<= 0.7"
