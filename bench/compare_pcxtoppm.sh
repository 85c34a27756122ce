#!/bin/sh
# Side-by-side: pixpack against netpbm's pcxtoppm on the same 320 x 200
# 256-colour PCX files (the sample, and pictures made by ppmtopcx -8bit), both
# writing a file: pixpack its GGR (beside the target, synced, renamed over
# it), pcxtoppm its PPM on its standard output. The runs alternate between the two
# programs; each process is measured on its own, with perf stat (task-clock
# and wall time) where it works, else with /usr/bin/time over batches.
# Reports the medians and the two ratios pixpack / pcxtoppm, CPU and wall.
#   bench/compare_pcxtoppm.sh [build-dir] [runs-per-file]     (default build 21)
# Needs netpbm (pcxtoppm, ppmpat, pnmquant, ppmtopcx, pgmnoise): CI installs it.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-21}

for tool in pcxtoppm ppmpat pnmquant ppmtopcx pgmnoise pgmtoppm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs netpbm: $tool missing"; exit 1; }
done
case $build in
/*) pixpack="$build/bin/pixpack" ;;
*) pixpack="$(pwd)/$build/bin/pixpack" ;;
esac
[ -x "$pixpack" ] || { echo "build first: $pixpack missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp sample/SUNSET.PCX "$work/sunset.pcx"
cd "$work"
for pattern in gingham2 madras tartan poles squig camo anticamo; do
    ppmpat -"$pattern" 320 200 2>/dev/null | pnmquant 256 2>/dev/null | ppmtopcx -8bit >"$pattern.pcx" 2>/dev/null
done
pgmnoise 320 200 2>/dev/null | pgmtoppm white 2>/dev/null | pnmquant 256 2>/dev/null |
    ppmtopcx -8bit >noise.pcx 2>/dev/null
files=$(ls ./*.pcx | wc -l)
export PC_DISPLAY=headless

# One line "cpu-ms wall-ms" for running "$@" once with its standard output
# going to file $1 (perf), or as the mean of a batch of 20 (time, whose clock
# is too coarse for one run).
if perf stat -x, -e task-clock,duration_time -o perf.out true >/dev/null 2>&1 &&
    grep -q task-clock perf.out; then
    method="perf stat, one process a measure"
    measure() {
        out=$1
        shift
        perf stat -x, -e task-clock,duration_time -o perf.out "$@" >"$out" 2>/dev/null
        awk -F, '/task-clock/ { cpu = $1 } /duration_time/ { wall = $1 / 1e6 }
                 END { printf "%.4f %.4f\n", cpu, wall }' perf.out
    }
else
    method="/usr/bin/time, means of batches of 20"
    measure() {
        /usr/bin/time -f "%U %S %e" -o time.out sh -c \
            'out=$1; shift; i=0; while [ $i -lt 20 ]; do "$@" >"$out" 2>/dev/null; i=$((i + 1)); done' \
            sh "$@"
        awk '{ printf "%.4f %.4f\n", ($1 + $2) * 1000 / 20, $3 * 1000 / 20 }' time.out
    }
fi

: >pixpack.times
: >pcxtoppm.times
i=0
while [ "$i" -lt "$runs" ]; do
    for f in ./*.pcx; do
        name=$(basename "$f" .pcx)
        # Alternate which program goes first, so neither always finds the
        # caches warmed by the other.
        if [ $((i % 2)) -eq 0 ]; then
            echo "$name $(measure /dev/null "$pixpack" "$f" "$name.ggr")" >>pixpack.times
            echo "$name $(measure "$name.ppm" pcxtoppm "$f")" >>pcxtoppm.times
        else
            echo "$name $(measure "$name.ppm" pcxtoppm "$f")" >>pcxtoppm.times
            echo "$name $(measure /dev/null "$pixpack" "$f" "$name.ggr")" >>pixpack.times
        fi
    done
    i=$((i + 1))
done

# The median of column $2 of file $1, for each file name, summed.
sum_of_medians() {
    sort -k1,1 -k"$2","$2"n "$1" | awk -v col="$2" '
        { v[$1, ++n[$1]] = $col }
        END { for (k in n) { m = n[k]; s += (m % 2) ? v[k, (m + 1) / 2] : (v[k, m / 2] + v[k, m / 2 + 1]) / 2 }
              printf "%.4f\n", s }'
}
pix_cpu=$(sum_of_medians pixpack.times 2)
pix_wall=$(sum_of_medians pixpack.times 3)
ref_cpu=$(sum_of_medians pcxtoppm.times 2)
ref_wall=$(sum_of_medians pcxtoppm.times 3)
printf 'files: %d, runs each: %d, measured with %s\n' "$files" "$runs" "$method"
printf 'medians summed over the files, ms   CPU        wall\n'
printf '  pixpack                          %8.3f  %8.3f\n' "$pix_cpu" "$pix_wall"
printf '  pcxtoppm                         %8.3f  %8.3f\n' "$ref_cpu" "$ref_wall"
printf 'ratio pixpack / pcxtoppm: CPU %.2f, wall %.2f\n' \
    "$(echo "$pix_cpu / $ref_cpu" | bc -l)" "$(echo "$pix_wall / $ref_wall" | bc -l)"
