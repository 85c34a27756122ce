#!/bin/sh
# Makes the README's screenshots: the programs take them themselves through
# the stand-in's snapshot settings. huedesk runs in a window of a private X
# server (xvfb-run), so its pictures are what the window showed, 4:3 as a
# monitor shows the screen (PC_WINDOW_CAPTURE); the one-pixel-per-pixel
# snapshots (PC_SNAPSHOT) are kept beside them as *-snapshot.png. Needs a
# build in build/ with the SDL2 window, and xvfb-run.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
bin="$root/build/bin"
docs="$root/docs"
command -v xvfb-run >/dev/null || { echo "screenshots.sh needs xvfb-run (package xvfb)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$docs"
export PC_DISPLAY=headless

# huedesk on palette $1 with script $2, in a 752 x 564 window (scale 1):
# docs/$3.png as the window showed it at the end, docs/$3-snapshot.png 1:1.
huedesk_shot() {
    xvfb-run -a -s "-screen 0 1280x1024x24" env PC_DISPLAY=window PC_SCALE=1 \
        PC_SCRIPT="$2" PC_WINDOW_CAPTURE="$docs/$3.png" PC_SNAPSHOT="$docs/$3-snapshot.png" \
        "$bin/huedesk" "$1" </dev/null
}

cd "$work"
cp "$root/sample/SUNSET.PCX" .
"$bin/pixpack" SUNSET >/dev/null
"$bin/huegrab" SUNSET >/dev/null
printf ' ' | PC_SNAPSHOT="$docs/lookpic-sunset.png" "$bin/lookpic" SUNSET >/dev/null
printf 'move 200 300\nkey q\n' >loaded.script
huedesk_shot SUNSET.pgr loaded.script huedesk-loaded
printf 'move 200 300\nkey b\nkey q\n' >brightness.script
huedesk_shot SUNSET.pgr brightness.script huedesk-brightness

"$root/scripts/workflow.sh" "" "$work/workflow" >/dev/null
for f in lookpic-before lookpic-after; do
    cp "$work/workflow/$f.png" "$docs/workflow-$f.png"
done
# The workflow's huedesk session again in a window, up to before it writes.
sed '/^key w/,$d' "$work/workflow/huedesk.script" | grep -v '^snap' >"$work/sorted.script"
echo 'key q' >>"$work/sorted.script"
huedesk_shot "$work/workflow/PHOTO.pgr" "$work/sorted.script" workflow-huedesk-sorted
ls "$docs"
