#!/bin/sh
# Builds everything and runs every test.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
# Installs what the machine lacks first (scripts/deps.sh), and builds the web
# page when emscripten is there. With KIT_WERROR=ON in the environment (as CI
# runs it) a warning fails the build.
set -eu
cd "$(dirname "$0")/.."

dir=build
flags="-DKIT_WERROR=${KIT_WERROR:-OFF} -DBUILD_TESTING=ON"
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    flags="$flags -DKIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"
fi
jobs=$(nproc 2>/dev/null || echo 2)

./scripts/deps.sh test
# The web page, for the browser tests that ctest runs against this build.
if command -v emcmake >/dev/null 2>&1; then
    ./scripts/web.sh
fi

# The DOS build, for the DOSBox tests of the plain build.
if [ "$dir" = build ] && command -v nasm >/dev/null 2>&1; then
    ./scripts/dos.sh
fi

# shellcheck disable=SC2086
cmake -S . -B "$dir" $flags
cmake --build "$dir" -j "$jobs"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
