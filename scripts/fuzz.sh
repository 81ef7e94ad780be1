#!/usr/bin/env bash
# Builds a libFuzzer target with clang and runs it for a while.
#   scripts/fuzz.sh <target> <seconds> [extra libFuzzer options...]
# e.g. scripts/fuzz.sh ProjectFileFuzzer 600
# The build lives in build-fuzz/; the growing corpus in build-fuzz/corpus/<target>
# (seeded from fuzz/corpus/<target>); crashes land in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGET=${1:?usage: scripts/fuzz.sh <target> <seconds>}
SECONDS_TO_RUN=${2:?usage: scripts/fuzz.sh <target> <seconds>}
shift 2

# libFuzzer comes with clang (its runtime in libclang-rt-*-dev); only fuzzing
# needs it, so it is installed here rather than by setup.sh.
if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
fi

BUILD_DIR=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DORBELUNE_FUZZ=ON \
    -DORBELUNE_TESTS=OFF -DORBELUNE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target "$TARGET" -j "${FUZZ_JOBS:-4}"

CORPUS="$BUILD_DIR/corpus/$TARGET"
ARTIFACTS="$BUILD_DIR/artifacts/$TARGET"
mkdir -p "$CORPUS" "$ARTIFACTS"
SEEDS=()
if [[ -d "fuzz/corpus/$TARGET" ]]; then SEEDS+=("fuzz/corpus/$TARGET"); fi

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
"$BUILD_DIR/fuzz/$TARGET" "$CORPUS" "${SEEDS[@]}" -max_total_time="$SECONDS_TO_RUN" \
    -artifact_prefix="$ARTIFACTS/" -print_final_stats=1 "$@"
