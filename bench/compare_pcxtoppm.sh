#!/bin/sh
# pixpack against netpbm's pcxtoppm in repeated runs: each program run many
# times in a row on one picture (a new process each run, so each run finds
# the caches as its own last run left them), the two programs' batches
# alternating, both writing a file: pixpack its GGR (beside the target,
# synced, renamed over it), pcxtoppm its PPM through its standard output. On
# the sample and eight other PCX files; per round the medians of each picture
# summed, and the ratio pixpack / pcxtoppm of CPU (user + system) and wall,
# and floor / pcxtoppm of CPU for bench/floor.c, the least a durable
# converter does, measured among them; once over the outputs of the runs
# before, once each run writing a new file.
# bench/pixpack_cold.sh measures the cold start.
#   bench/compare_pcxtoppm.sh [build-dir] [runs per picture and round]   (build 21)
# Needs netpbm and a C compiler.
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
bench_pictures "${1:-build}" "${2:-21}"

command_of() {
    case $1 in
    pixpack) echo "pixpack-$name /dev/null $bin/pixpack $f $name.ggr" ;;
    pcxtoppm) echo "pcxtoppm-$name $name.ppm pcxtoppm $f" ;;
    floor) echo "floor-$name /dev/null $floor $f $name.floor" ;;
    esac
}

# measure: the three programs' batches on one picture, each program's
# batch first as often as the others'.
turn=0
measure() {
    case $((turn % 3)) in
    0) order="pixpack pcxtoppm floor" ;;
    1) order="pcxtoppm floor pixpack" ;;
    *) order="floor pixpack pcxtoppm" ;;
    esac
    turn=$((turn + 1))
    # shellcheck disable=SC2086 # the three names
    set -- $order
    # shellcheck disable=SC2046 # the words of the commands, none with blanks
    RUNNER_REMOVE=$remove "$runner" batch "$runs" $(command_of "$1") -- \
        $(command_of "$2") -- $(command_of "$3")
}
printf 'pixpack / pcxtoppm, repeated runs, %d in a row per picture and round, 9 pictures\n' "$runs"
report_pixpack "<= 0.6"
