#!/usr/bin/env bash
# Sets up the machine, builds the engine with its tests and runs every test.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build
CMAKE_ARGS=()
if [[ "${1:-}" == "--sanitize" ]]; then
    BUILD_DIR=build-sanitize
    CMAKE_ARGS+=(-DORBELUNE_SANITIZE=address,undefined -DORBELUNE_BENCH=OFF)
    # The GL driver is unloaded with leaks LeakSanitizer cannot attribute.
    export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
fi

bash scripts/setup.sh

# Paths relative to the checkout let builds in other clones share ccache hits.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

JOBS=$(nproc)
cmake -S . -B "$BUILD_DIR" -G Ninja "${CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
