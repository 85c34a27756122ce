#!/bin/sh
# Makes the README's screenshots: the programs take them themselves through
# the stand-in's snapshot setting. Needs a build in build/.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
bin="$root/build/bin"
docs="$root/docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$docs"
export PC_DISPLAY=headless

cd "$work"
cp "$root/sample/SUNSET.PCX" .
"$bin/pixpack" SUNSET >/dev/null
"$bin/huegrab" SUNSET >/dev/null
printf ' ' | PC_SNAPSHOT="$docs/lookpic-sunset.png" "$bin/lookpic" SUNSET >/dev/null
cat >shot.script <<'SCRIPT'
move 200 300
snap huedesk-loaded.png
key b
snap huedesk-brightness.png
key q
SCRIPT
PC_SCRIPT=shot.script "$bin/huedesk" SUNSET.pgr </dev/null
cp huedesk-loaded.png huedesk-brightness.png "$docs/"

"$root/scripts/workflow.sh" "" "$work/workflow" >/dev/null
for f in lookpic-before lookpic-after huedesk-sorted; do
    cp "$work/workflow/$f.png" "$docs/workflow-$f.png"
done
ls "$docs"
