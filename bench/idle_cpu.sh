#!/bin/sh
# Idle cost: huedesk waiting for input in a window under Xvfb. Prints the CPU
# seconds it used over ten seconds of wall time, and that as a share of a core.
#   bench/idle_cpu.sh [build-dir] [seconds]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
root=$(pwd)
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 1; }

work=$(mktemp -d)
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1

cd "$work"
cp "$root/sample/SUNSET.PCX" .
"$root/$build/bin/huegrab" SUNSET >/dev/null
DISPLAY=$display PC_DISPLAY=window "$root/$build/bin/huedesk" SUNSET.pgr </dev/null &
pid=$!
sleep 2 # let it open the window and draw the grid
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
cpu=$(echo "($after - $before) / $hz" | bc -l)
printf 'huedesk idle in a window: %.2f CPU s over %d s wall = %.1f%% of a core\n' \
    "$cpu" "$seconds" "$(echo "100 * $cpu / $seconds" | bc -l)"
