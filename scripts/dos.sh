#!/bin/sh
# Builds the kit for real-mode DOS into build-dos/; the programs land in
# build-dos/dos/ (PIXPACK.COM, HUEDESK.COM, ...). Needs g++ and nasm.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S realmode -B build-dos -DCMAKE_TOOLCHAIN_FILE="$PWD/realmode/toolchain.cmake" \
    -DKIT_WERROR="${KIT_WERROR:-OFF}"
cmake --build build-dos -j "$jobs"
