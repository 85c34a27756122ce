#!/bin/sh
# The window's latency: from a key sent by XTEST to the first DAMAGE of the
# window (bench/key_to_frame.c), in a private Xvfb. huedesk in its window,
# B and O in turn (sort by brightness, back to the original order); beside it
# DOSBox, where installed, running a small .COM program that fills its mode
# 13h screen with the code of each key, the same keys. Three rounds, the two
# alternating; per round each one's median and 90th percentile in ms, and
# huedesk's median as a ratio to DOSBox's.
#   bench/window_latency.sh [build-dir] [keys per round]   (build 60)
# Needs Xvfb and the key timer (built when libx11-dev, libxtst-dev and
# libxdamage-dev are installed); DOSBox is optional.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
case ${1:-build} in
/*) bin="${1:-build}/bin" ;;
*) bin="$root/${1:-build}/bin" ;;
esac
keys=${2:-60}
. bench/common.sh
command -v Xvfb >/dev/null || { echo "needs Xvfb"; exit 1; }
[ -x "$bin/huedesk" ] || { echo "build first: $bin/huedesk missing"; exit 1; }
[ -x "$bin/key_to_frame" ] || {
    echo "the key timer is not built: install libx11-dev libxtst-dev libxdamage-dev and build again"
    exit 1
}

work=$(mktemp -d)
pids=""
clean_up() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap clean_up EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids="$!"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -s "$work/display" ] && break
    sleep 0.3
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

cd "$work"
# A palette whose brightness order differs from its own, so each key redraws.
awk 'BEGIN { for (i = 0; i < 768; i++) printf "%c", (i * 7 + int(i / 3)) % 64 }' >SKY.PAL
# KEYFILL.COM: mode 13h; then for each key, the screen filled with its code;
# Esc back to text mode and out.
printf '\270\023\000\315\020\270\000\240\216\300\060\344\315\026\074\033\164\011' >KEYFILL.COM
printf '\061\377\271\000\372\363\252\353\357\270\003\000\315\020\303' >>KEYFILL.COM
cat >dosbox.conf <<EOF
[sdl]
fullscreen=false
output=surface
usescancodes=false
[render]
frameskip=0
aspect=false
scaler=normal2x
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work"
c:
KEYFILL.COM
exit
EOF

# measure NAME TITLE COMMAND...: starts the program, times the keys in its
# window, stops it; appends "NAME median p90" to results.
measure() {
    name=$1
    title=$2
    shift 2
    "$@" >"$name.log" 2>&1 &
    program=$!
    pids="$pids $program"
    if "$bin/key_to_frame" -n "$keys" "$title" b o >"$name.times"; then
        tail -n 1 "$name.times" | awk -v n="$name" '{ print n, $2, $4 }' >>results
    else
        echo "$name: no figures (see its log)" >&2
    fi
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
}

have_dosbox=0
command -v dosbox >/dev/null && have_dosbox=1
: >results
for round in 1 2 3; do
    if [ $((round % 2)) -eq 1 ] || [ "$have_dosbox" = 0 ]; then
        measure huedesk huedesk env PC_DISPLAY=window "$bin/huedesk" SKY
        [ "$have_dosbox" = 0 ] || measure dosbox DOSBox env SDL_AUDIODRIVER=dummy dosbox -conf dosbox.conf
    else
        measure dosbox DOSBox env SDL_AUDIODRIVER=dummy dosbox -conf dosbox.conf
        measure huedesk huedesk env PC_DISPLAY=window "$bin/huedesk" SKY
    fi
done

rounds() { awk -v n="$1" -v c="$2" '$1 == n { printf "%s ", $c }' results; }
printf 'key to the first damage of the window, %d keys a round, ms\n' "$keys"
# shellcheck disable=SC2046
report "huedesk median" "<= 8" $(rounds huedesk 2)
# shellcheck disable=SC2046
report "huedesk p90" "<= 16.7" $(rounds huedesk 3)
if [ "$have_dosbox" = 1 ]; then
    # shellcheck disable=SC2046
    report "dosbox median" "-" $(rounds dosbox 2)
    # shellcheck disable=SC2046
    report "dosbox p90" "-" $(rounds dosbox 3)
    ratios=$(awk '$1 == "huedesk" { h[++a] = $2 } $1 == "dosbox" { d[++b] = $2 }
        END { for (i = 1; i <= a && i <= b; i++) printf "%.2f ", (d[i] > 0) ? h[i] / d[i] : 0 }' results)
    # shellcheck disable=SC2086
    report "huedesk / dosbox median" "< 1" $ratios
else
    echo "dosbox is not installed: no comparison"
fi
