#!/bin/sh
# 2,000 pictures converted by `xargs -P$(nproc)`, pixpack against pcxtoppm,
# converted again over the outputs of the run before
# (see batch_rounds in bench/common.sh): the ratios of CPU and wall time.
#   bench/batch_again.sh [build-dir] [pictures]   (build 2000)
# Needs netpbm and a C compiler.
set -eu
cd "$(dirname "$0")/.."
. bench/common.sh
bench_init "${1:-build}"
count=${2:-2000}
batch_rounds again "$count"
printf 'pixpack / pcxtoppm, %d pictures through xargs -P%d, over their outputs\n' "$count" "$(nproc)"
report "CPU" "<= 0.8" $cpu
report "wall" "<= 1.0" $wall
