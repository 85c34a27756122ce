#!/bin/sh
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for the given number of seconds
# (default 60) on a copy of its seed corpus in fuzz/corpus/<target>/, with
# fuzz/dict/<target>.dict when there is one.
#   scripts/fuzz.sh [seconds] [target...]
# Each runs within 256 MB (less for the palette readers); findings go to
# build-fuzz/artifacts/<target>/; the log of each run to
# build-fuzz/<target>.log. Ends with status 1 when any target found a fault.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
dir="$root/build-fuzz"
jobs=${JOBS:-4}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DKIT_FUZZ=ON -DKIT_SANITIZE=ON -DKIT_BENCH=OFF \
    -DKIT_WERROR="${KIT_WERROR:-OFF}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzz_all

if [ $# -gt 0 ]; then
    targets=""
    for name in "$@"; do targets="$targets $dir/bin/$name"; done
else
    targets=$(ls "$dir"/bin/fuzz_*)
fi

# The quarantine of freed blocks is kept small, so that the memory limits
# below measure the readers rather than AddressSanitizer (its own default
# quarantine alone is 256 MB).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
printf '%-22s %8s %12s %10s %s\n' target seconds executions "exec/s" result
for target in $targets; do
    name=$(basename "$target")
    work="$dir/corpus/$name"
    artifacts="$dir/artifacts/$name"
    mkdir -p "$work" "$artifacts"
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
    # Every target within 256 MB, and the readers with an input limit of
    # their own within what that limit lets them hold: the first larger
    # allocation is a finding.
    malloc_mb=256
    case $name in
    fuzz_palconv_png) malloc_mb=64 ;;
    fuzz_palconv_*) malloc_mb=16 ;;
    esac
    set -- -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
        -rss_limit_mb=256 -malloc_limit_mb="$malloc_mb"
    if [ -f "fuzz/dict/$name.dict" ]; then set -- "$@" -dict="$root/fuzz/dict/$name.dict"; fi
    result=ok
    if ! "$target" "$@" "$work" >"$dir/$name.log" 2>&1; then
        status=1
        result="FAULT (see $dir/$name.log)"
        tail -40 "$dir/$name.log" >&2
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$name.log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/$name.log" | tail -1)
    printf '%-22s %8s %12s %10s %s\n' "$name" "$seconds" "${runs:-?}" "${rate:-?}" "$result"
done
exit $status
