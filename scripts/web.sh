#!/bin/sh
# Builds the kit as a web page into build-web/web/, a static folder that any
# file server can serve (python3 -m http.server -d build-web/web).
#   scripts/web.sh          build the page
#   scripts/web.sh --test   build it, then run its tests in headless Chromium
#                           (against the native build in build/ for the references)
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Debian's emscripten runs its JavaScript optimiser under node and needs the
# packaged acorn, which a node from elsewhere does not look for by itself.
NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
export NODE_PATH

# What the build takes from npm (web/'s lock file): Closure Compiler for the
# module's JavaScript, and image-q, the colour quantiser that picture import
# loads. Without them the page is built all the same, larger, and converts
# only pictures of 256 colours or fewer.
if ! (cd web && command -v npm >/dev/null 2>&1 &&
      { { [ -d node_modules/google-closure-compiler-linux ] && [ -d node_modules/image-q ]; } ||
        npm ci --no-audit --no-fund --ignore-scripts >/dev/null 2>&1; }); then
    echo "npm ci failed in web/ (is the npm registry reachable?): the page is built without Closure Compiler, and converts no pictures of more than 256 colours"
fi

# Built for size, across units (a quarter less to fetch than a Release
# build): the page is as quick as its module is small on a slow line.
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel -DKIT_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-flto -DCMAKE_EXE_LINKER_FLAGS=-flto >/dev/null
cmake --build build-web -j "$jobs"
echo "the page is in build-web/web/"

# The browser tests' packages, from the lock file (Chromium is the system's).
# Without the registry the page is still built; only its browser tests skip.
if command -v npm >/dev/null 2>&1 && [ ! -d tests/web/node_modules/puppeteer-core ]; then
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null 2>&1) ||
        echo "npm ci failed (is the npm registry reachable?): the page's browser tests will skip"
fi

if [ "${1:-}" = "--test" ]; then
    ./tests/web/run.sh build-web/web build/bin
fi
