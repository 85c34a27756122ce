#!/bin/sh
# Runs every whole-process benchmark script once with the fewest runs, so
# that they keep working; checks that each prints its figures, not what the
# figures are (the machine of a test run is no place to judge speed).
#   bench/smoke.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for script in pixpack_cold.sh compare_pcxtoppm.sh lookpic_snapshot.sh; do
    bench/$script "$build" 1 >"$out"
    grep -q 'CPU: rounds [0-9.]* [0-9.]* [0-9.]*, median [0-9.]*' "$out" ||
        { echo "$script:"; cat "$out"; exit 1; }
done
for script in batch_again.sh batch_new.sh; do
    bench/$script "$build" 30 >"$out"
    grep -q 'wall: rounds [0-9.]* [0-9.]* [0-9.]*, median [0-9.]*' "$out" ||
        { echo "$script:"; cat "$out"; exit 1; }
done
echo "every benchmark script ran"
