#!/bin/sh
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for the given number of seconds
# (default 60) on a copy of its seed corpus in fuzz/corpus/<target>/.
#   scripts/fuzz.sh [seconds]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$dir" -DKIT_FUZZ=ON -DKIT_SANITIZE=ON -DKIT_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzz_all

status=0
for target in "$dir"/bin/fuzz_*; do
    name=$(basename "$target")
    work="$dir/corpus/$name"
    mkdir -p "$work"
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
    echo "== $name: $seconds s"
    if ! "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" \
        >"$dir/$name.log" 2>&1; then
        status=1
        tail -40 "$dir/$name.log"
    fi
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$dir/$name.log" | tail -1 || true
done
exit $status
