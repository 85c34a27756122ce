#!/bin/sh
# Installs the Debian packages a fresh machine lacks for a job:
#   scripts/deps.sh demo   building the programs and running them
#   scripts/deps.sh test   everything the tests, the web page and fuzzing use
# As root it installs them; otherwise through sudo when sudo works without a
# password, else it names what is missing and goes on (the build leaves out
# what it cannot find, and the tests that need it skip).
set -eu

demo="cmake g++ make pkg-config libpng-dev libsdl2-dev"
test="$demo libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool netpbm
      libnetpbm-dev groff clang libclang-rt-14-dev imagemagick python3-pil
      emscripten node-acorn chromium"
case "${1:-}" in
demo) packages=$demo ;;
test) packages=$test ;;
*)
    echo "usage: scripts/deps.sh demo|test" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
# The page's browser tests drive Chromium from node; any node with npm will do.
if [ "$1" = test ] && ! command -v npm >/dev/null 2>&1; then
    missing="$missing nodejs npm"
fi
[ -n "$missing" ] || exit 0

if [ "$(id -u)" = 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo="sudo -n"
else
    echo "missing Debian packages (install them to build and test everything):$missing" >&2
    exit 0
fi
echo "installing:$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
