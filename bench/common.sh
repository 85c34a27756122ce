# Shared by the whole-process benchmarks (sourced, not run): the build's
# programs, a scratch folder, the runner, the pictures, medians and ratios,
# the rounds of pixpack against pcxtoppm and the lines that report them.
# Each script measures its program and its peer side by side in one run and
# prints the ratio, three rounds and their median: the machines are shared
# and noisy, so absolute times mean little.
# shellcheck shell=sh

# bench_init BUILD-DIR: sets root, bin, work (removed at exit) and runner.
bench_init() {
    root=$(pwd)
    case $1 in
    /*) bin="$1/bin" ;;
    *) bin="$root/$1/bin" ;;
    esac
    [ -x "$bin/pixpack" ] || { echo "build first: $bin/pixpack missing"; exit 1; }
    for tool in pcxtoppm ppmpat pnmquant ppmtopcx pgmnoise pgmtoppm cc; do
        command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (netpbm, a C compiler)"; exit 1; }
    done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    runner="$work/runner"
    cc -O2 -o "$runner" "$root/bench/runner.c"
    floor="$work/floor"
    cc -O2 -static-pie -o "$floor" "$root/bench/floor.c" 2>/dev/null ||
        cc -O2 -static -o "$floor" "$root/bench/floor.c" 2>/dev/null ||
        cc -O2 -o "$floor" "$root/bench/floor.c"
    export PC_DISPLAY=headless
}

# make_pictures DIR: the sample and eight 320 x 200 PCX files of other kinds
# (netpbm's patterns and noise, quantised to 256 colours) as NAME.pcx.
make_pictures() {
    cp "$root/sample/SUNSET.PCX" "$1/sunset.pcx"
    for pattern in gingham2 madras tartan poles squig camo anticamo; do
        ppmpat -"$pattern" 320 200 2>/dev/null | pnmquant 256 2>/dev/null |
            ppmtopcx -8bit >"$1/$pattern.pcx" 2>/dev/null
    done
    pgmnoise 320 200 2>/dev/null | pgmtoppm white 2>/dev/null | pnmquant 256 2>/dev/null |
        ppmtopcx -8bit >"$1/noise.pcx" 2>/dev/null
}

# bench_pictures BUILD-DIR RUNS: bench_init, runs set to RUNS, and the
# pictures made in work, which becomes the current folder.
# shellcheck disable=SC2034 # runs: read by the scripts
bench_pictures() {
    bench_init "$1"
    runs=$2
    make_pictures "$work"
    cd "$work" || exit 1
}

# sum_of_medians FILE LABEL COLUMN: the runner's lines "LABEL-picture cpu
# wall" of one program, the median of COLUMN (2 CPU, 3 wall) for each
# picture, summed over the pictures.
sum_of_medians() {
    grep "^$2" "$1" | sort -k1,1 -k"$3","$3"g | awk -v col="$3" '
        { v[$1, ++n[$1]] = $col }
        END { for (k in n) { m = n[k]; s += (m % 2) ? v[k, (m + 1) / 2] : (v[k, m / 2] + v[k, m / 2 + 1]) / 2 }
              printf "%.4f\n", s }'
}

# ratio A B: A / B to two places.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", (b > 0) ? a / b : 0 }'
}

# add_ratios FILE A B: this round's ratios A / B of the summed medians in
# FILE appended, the CPU one to cpu and the wall one to wall.
add_ratios() {
    cpu="$cpu $(ratio "$(sum_of_medians "$1" "$2" 2)" "$(sum_of_medians "$1" "$3" 2)")"
    wall="$wall $(ratio "$(sum_of_medians "$1" "$2" 3)" "$(sum_of_medians "$1" "$3" 3)")"
}

# pixpack_ratios FILE: add_ratios of pixpack / pcxtoppm, and floor's CPU /
# pcxtoppm's appended to floor_cpu.
pixpack_ratios() {
    add_ratios "$1" pixpack pcxtoppm
    floor_cpu="$floor_cpu $(ratio "$(sum_of_medians "$1" floor 2)" "$(sum_of_medians "$1" pcxtoppm 2)")"
}

# median3 A B C
median3() {
    printf '%s\n%s\n%s\n' "$1" "$2" "$3" | sort -g | sed -n 2p
}

# report FIGURE TARGET ROUND-RATIOS...: the rounds and their median.
report() {
    figure=$1
    target=$2
    shift 2
    printf '%s: rounds %s, median %s (target %s)\n' "$figure" "$*" "$(median3 "$@")" "$target"
}

# pixpack_rounds [fresh]: three rounds over the pictures of the current
# folder, each measured by the script's own `measure` with f the picture,
# name its name and remove what the runner removes before each run, its
# lines appended to times; sets cpu, wall and floor_cpu. fresh: each run
# writes a new file (the outputs removed before, unmeasured); else over the
# output of the run before, which pixpack finds unchanged and leaves in place.
# shellcheck disable=SC2034 # remove: read by the script's measure
pixpack_rounds() {
    cpu=""
    wall=""
    floor_cpu=""
    for round in 1 2 3; do
        : >times
        for f in ./*.pcx; do
            name=$(basename "$f" .pcx)
            remove=""
            [ "${1:-}" != fresh ] || remove="$name.ggr $name.ppm $name.floor"
            measure >>times
        done
        pixpack_ratios times
    done
}

# report_pixpack TARGET: pixpack_rounds over the outputs, then to new
# files, each reported against TARGET for the CPU.
report_pixpack() {
    pixpack_rounds
    report "over its output: CPU" "$1" $cpu
    report "over its output: wall" "-" $wall
    report "over its output: floor's CPU (bench/floor.c: read, write, sync, rename)" "-" $floor_cpu
    pixpack_rounds fresh
    report "to a new file: CPU" "$1" $cpu
    report "to a new file: wall" "-" $wall
    report "to a new file: floor's CPU" "-" $floor_cpu
}

# batch_rounds again|new COUNT: COUNT pictures (the nine above, over and
# over) converted by `xargs -P$(nproc)`, pixpack's batch and pcxtoppm's
# alternating, three rounds, each program in its own folder. Both go through
# the same xargs and sh, one picture a process: pixpack NAME.pcx writes
# NAME.ggr, pcxtoppm NAME.pcx its PPM through the shell's redirection.
# again: over the outputs of the run before; new: into a folder that holds
# only the pictures. One unmeasured batch of each comes first. Sets cpu and
# wall to the rounds' ratios of CPU (every process of a batch) and wall time.
batch_rounds() {
    mode=$1
    count=$2
    jobs=$(nproc)
    mkdir "$work/pictures" "$work/master"
    make_pictures "$work/pictures"
    i=1
    while [ "$i" -le "$count" ]; do
        for f in "$work"/pictures/*.pcx; do
            [ "$i" -le "$count" ] || break
            ln "$f" "$work/master/$(printf 'pic%04d.pcx' "$i")"
            i=$((i + 1))
        done
    done
    (cd "$work/master" && ls) >"$work/list"
    # pix() and ref() run a batch in folder pix$at or ref$at.
    # Each batch starts with nothing waiting to be written (pixpack's syncs
    # would otherwise write out what the setup or the other program left).
    pix() {
        sync
        (cd "$work/pix$at" && RUNNER_PIN=0 "$runner" batch 1 "$1" /dev/null \
            xargs -a "$work/list" -P"$jobs" -n 1 sh -c '"$0" "$1" >/dev/null' "$bin/pixpack")
    }
    ref() {
        sync
        (cd "$work/ref$at" && RUNNER_PIN=0 "$runner" batch 1 "$1" /dev/null \
            xargs -a "$work/list" -P"$jobs" -n 1 sh -c 'pcxtoppm "$1" >"${1%.pcx}.ppm"' sh)
    }
    # The folders are all made first and removed only at the end: ext4
    # without a journal passes over the inodes freed in the last half minute
    # at each create, so a removal just before a batch would slow it.
    rounds="0"
    [ "$mode" = again ] || rounds="0 1 2 3"
    for at in $rounds; do
        mkdir "$work/pix$at" "$work/ref$at"
        ln "$work"/master/*.pcx "$work/pix$at/"
        ln "$work"/master/*.pcx "$work/ref$at/"
    done
    # One batch of each first, unmeasured (for again, the outputs).
    at=0
    pix warm >/dev/null
    ref warm >/dev/null
    cpu=""
    wall=""
    for round in 1 2 3; do
        [ "$mode" = again ] || at=$round
        : >"$work/times"
        if [ $((round % 2)) -eq 1 ]; then
            pix pixpack >>"$work/times"
            ref pcxtoppm >>"$work/times"
        else
            ref pcxtoppm >>"$work/times"
            pix pixpack >>"$work/times"
        fi
        add_ratios "$work/times" pixpack pcxtoppm
        made=$(find "$work/pix$at" -name '*.ggr' | wc -l)
        [ "$made" -eq "$count" ] || { echo "pixpack wrote $made pictures of $count"; exit 1; }
    done
}
