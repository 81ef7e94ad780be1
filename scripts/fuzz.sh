#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs them.
#   scripts/fuzz.sh <target> <seconds> [extra libFuzzer options...]
#       one target for a while, e.g. scripts/fuzz.sh ProjectFileFuzzer 600;
#       the growing corpus in build-fuzz/corpus/<target> (seeded from
#       fuzz/corpus/<target>), crashes in build-fuzz/artifacts/<target>/
#   scripts/fuzz.sh --smoke [seconds]
#       every target built, then each run on its seeds for a few seconds
#       (5 by default) with a throw-away corpus; a finding fails the run (CI)
# The build lives in build-fuzz/ (clang; libFuzzer, AddressSanitizer, UBSan).
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/fuzz.sh <target> <seconds> [options...] | --smoke [seconds]"
MODE=one
if [[ "${1:-}" == "--smoke" ]]; then
    MODE=smoke
    SECONDS_TO_RUN=${2:-5}
else
    TARGET=${1:?$usage}
    SECONDS_TO_RUN=${2:?$usage}
    shift 2
fi

# libFuzzer's runtime comes with clang (libclang-rt-dev); setup.sh installs both.
if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    bash scripts/setup.sh
fi

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
BUILD_DIR=build-fuzz
# -O1 and line tables only: quick to build on CI's two cores and still fast
# to fuzz, with readable reports.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DORBELUNE_FUZZ=ON \
    -DORBELUNE_TESTS=OFF -DORBELUNE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

if [[ "$MODE" == smoke ]]; then
    cmake --build "$BUILD_DIR" --target fuzz_targets -j "${FUZZ_JOBS:-$(nproc)}"
    SCRATCH=$(mktemp -d)
    trap 'rm -rf "$SCRATCH"' EXIT
    failed=()
    for source in fuzz/*Fuzzer.cpp; do
        target=$(basename "$source" .cpp)
        mkdir -p "$SCRATCH/$target/corpus" "$SCRATCH/$target/artifacts"
        seeds=()
        if [[ -d "fuzz/corpus/$target" ]]; then seeds+=("fuzz/corpus/$target"); fi
        # The seeds are only read: new inputs go to the throw-away corpus. A
        # fixed seed keeps the mutations of one run like those of the last.
        if "$BUILD_DIR/fuzz/$target" "$SCRATCH/$target/corpus" "${seeds[@]}" \
            -seed=1 -max_total_time="$SECONDS_TO_RUN" -artifact_prefix="$SCRATCH/$target/artifacts/" \
            -print_final_stats=1 >"$SCRATCH/$target/log" 2>&1; then
            echo "fuzz: $target $(grep -m1 'stat::number_of_executed_units' "$SCRATCH/$target/log" | awk '{print $2}') runs, no finding"
        else
            echo "fuzz: $target FOUND A FAULT" >&2
            tail -n 60 "$SCRATCH/$target/log" >&2
            failed+=("$target")
        fi
    done
    if ((${#failed[@]} > 0)); then
        echo "fuzz: findings in ${failed[*]}" >&2
        exit 1
    fi
    echo "fuzz: every target ran on its seeds without a finding"
    exit 0
fi

cmake --build "$BUILD_DIR" --target "$TARGET" -j "${FUZZ_JOBS:-4}"
CORPUS="$BUILD_DIR/corpus/$TARGET"
ARTIFACTS="$BUILD_DIR/artifacts/$TARGET"
mkdir -p "$CORPUS" "$ARTIFACTS"
SEEDS=()
if [[ -d "fuzz/corpus/$TARGET" ]]; then SEEDS+=("fuzz/corpus/$TARGET"); fi
"$BUILD_DIR/fuzz/$TARGET" "$CORPUS" "${SEEDS[@]}" -max_total_time="$SECONDS_TO_RUN" \
    -artifact_prefix="$ARTIFACTS/" -print_final_stats=1 "$@"
