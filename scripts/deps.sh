#!/bin/sh
# Installs the Debian packages a fresh machine lacks for a job:
#   scripts/deps.sh demo   building the programs and running them
#   scripts/deps.sh test   everything the tests, the web page, the DOS build and fuzzing use
# As root it installs them; otherwise through sudo when sudo works without a
# password. When it can do neither it prints the command to run as root, and
# stops with status 1 if something the job cannot do without is missing; the
# optional parts only narrow what is built and tested.
set -eu

# What the job cannot do without, and what only widens it.
demo_needed="cmake g++ make pkg-config libpng-dev"
demo_optional="libsdl2-dev"
test_needed="$demo_needed libgtest-dev libgmock-dev libbenchmark-dev"
test_optional="$demo_optional xvfb xauth xdotool libx11-dev libxtst-dev libxdamage-dev netpbm libnetpbm-dev groff clang
      libclang-rt-14-dev imagemagick python3-pil emscripten node-acorn chromium dosbox nasm"
case "${1:-}" in
demo)
    needed=$demo_needed
    optional=$demo_optional
    ;;
test)
    needed=$test_needed
    optional=$test_optional
    ;;
*)
    echo "usage: scripts/deps.sh demo|test" >&2
    exit 2
    ;;
esac

missing_of() {
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || printf ' %s' "$p"
    done
}
# shellcheck disable=SC2086
missing_needed=$(missing_of $needed)
# shellcheck disable=SC2086
missing_optional=$(missing_of $optional)
# The page's browser tests drive Chromium from node; any node with npm will do.
if [ "$1" = test ] && ! command -v npm >/dev/null 2>&1; then
    missing_optional="$missing_optional nodejs npm"
fi
missing="$missing_needed$missing_optional"
[ -n "$missing" ] || exit 0

if [ "$(id -u)" = 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo="sudo -n"
else
    if [ -n "$missing_needed" ]; then
        echo "missing Debian packages that the $1 job needs:$missing_needed" >&2
        [ -n "$missing_optional" ] && echo "and optional ones:$missing_optional" >&2
        echo "run as root: apt-get install -y$missing" >&2
        exit 1
    fi
    echo "optional Debian packages are missing, so some parts are not built or tested:$missing_optional" >&2
    echo "to add them, run as root: apt-get install -y$missing_optional" >&2
    exit 0
fi

echo "installing:$missing"
$sudo apt-get update -qq || echo "apt-get update failed; trying with the package lists there are" >&2
# shellcheck disable=SC2086
if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing; then
    # An optional package that cannot be had must not stop the rest.
    [ -z "$missing_needed" ] ||
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing_needed || {
        echo "cannot install what the $1 job needs:$missing_needed" >&2
        exit 1
    }
    echo "some optional packages could not be installed:$missing_optional" >&2
fi
