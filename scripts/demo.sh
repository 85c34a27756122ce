#!/bin/sh
# Builds the programs and runs the tool chain on the bundled sample: pixpack,
# huegrab and lookpic on SUNSET.PCX, then huedesk on its palette, ggrmap and
# lookpic again (scripts/workflow.sh). With a display the pictures appear in a
# window (press a key to go on); without one the runs are headless and the
# screens are written to build/demo/*.png. The tests are not built here
# (scripts/test.sh builds them), so a fresh machine needs only what the
# programs need.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

./scripts/deps.sh demo

cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$jobs"

rm -rf build/demo
exec ./scripts/workflow.sh --show sample/SUNSET.PCX build/demo
