#!/usr/bin/env bash
# Sets up the machine, builds the engine with its tests and runs every test.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-sanitize/
#   scripts/test.sh --tsan      ThreadSanitizer build in build-tsan/: the scene
#                               and viewer threading tests
#   scripts/test.sh --tsan-full ThreadSanitizer build in build-tsan/: every
#                               test program (the few exclusions are named
#                               and explained below); not part of --all
#   scripts/test.sh --fuzz      every libFuzzer target of fuzz/ built with clang
#                               in build-fuzz/ and run for a few seconds on its
#                               seeds (scripts/fuzz.sh --smoke)
#   scripts/test.sh --all       the normal, --sanitize, --fuzz and --tsan
#                               stages, one after the other (CI runs this)
# A sanitizer report fails the test that made it, and so the run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--all" ]]; then
    bash scripts/test.sh
    bash scripts/test.sh --sanitize
    bash scripts/test.sh --fuzz
    bash scripts/test.sh --tsan
    exit 0
fi

if [[ "${1:-}" == "--fuzz" ]]; then
    bash scripts/setup.sh
    exec bash scripts/fuzz.sh --smoke 5
fi

BUILD_DIR=build
CMAKE_ARGS=()
CTEST_ARGS=()
BUILD_TARGETS=()
# Sanitizer builds: -O1 keeps them quick to build and still readable in a
# report; the benchmarks are not built.
SANITIZER_BUILD=(-DORBELUNE_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG"
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG")
case "${1:-}" in
--sanitize)
    BUILD_DIR=build-sanitize
    CMAKE_ARGS+=(-DORBELUNE_SANITIZE=address,undefined "${SANITIZER_BUILD[@]}")
    # Each instrumented process is slow to start: four processes per test
    # program (the viewer's keep one per test), see tests/CMakeLists.txt.
    CMAKE_ARGS+=(-DORBELUNE_TEST_SHARDS=4)
    # The round trip of every kind makes, saves, loads and captures some forty
    # objects in two viewers: instrumented on two busy cores it passes the
    # normal limit, which is only there to stop a hang.
    CTEST_ARGS+=(--timeout 1500)
    # The GL driver is unloaded with leaks LeakSanitizer cannot attribute.
    export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
    ;;
--tsan | --tsan-full)
    BUILD_DIR=build-tsan
    CMAKE_ARGS+=(-DORBELUNE_SANITIZE=thread "${SANITIZER_BUILD[@]}")
    # Mesa's llvmpipe, Xlib, libxcb, LLVM and GDAL are not instrumented:
    # scripts/tsan.supp names the reports that lie wholly inside them, and
    # nothing of ours. ctest runs one test per process, so libstdc++'s
    # never-destroyed mutexes cannot join lock-order cycles across tests.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp:${TSAN_OPTIONS:-}"
    if [[ "$1" == "--tsan" ]]; then
        # CI's stage: the threading tests of the scene and the viewer, every
        # test named *Concurrency* or *Stress* (and the entry guard's),
        # within CI's time. The fifty GL start-ups of the viewer's leak test
        # take too long instrumented.
        BUILD_TARGETS=(--target scene_tests viewer_tests)
        CTEST_ARGS+=(--timeout 1500 -R "Concurrency|Stress|EntryGuard" -E "ViewerLifecycleStress")
    else
        # Every test program; it takes about half an hour on eight busy
        # cores, more than CI's two cores leave after the other stages, so
        # it runs on demand. Left out, each for a reason of the tool and not
        # of the code under test (each still runs in the other stages):
        #   RenderThreadCrash.StackOverflowOnTheRenderThreadWritesBothReportFiles
        #   and LoaderThreadCrash.StackOverflowOnALoaderThreadWritesBothReportFiles:
        #     their children overflow a thread's stack on purpose. Under
        #     ThreadSanitizer, whose runtime hooks every call and wraps every
        #     signal handler, the overflow never reaches the engine's crash
        #     handler: the child hangs until its alarm ends it, and no report
        #     is written.
        #   EveryKindRoundTrip runs on its own afterwards, with the lock-order
        #   detector off and the race detector on: the detector's table of
        #   the locks one thread holds (64 entries) overflows in it, though
        #   counted in an uninstrumented run no thread holds more than six
        #   mutexes and read-write locks at once.
        TSAN_EXCLUDED="ThreadCrash\\.StackOverflowOn|EveryKindRoundTrip"
        CTEST_ARGS+=(--timeout 1500 -E "$TSAN_EXCLUDED")
        LOCK_ORDER_UNCHECKED="EveryKindRoundTrip"
    fi
    ;;
"") ;;
*)
    echo "usage: scripts/test.sh [--sanitize|--tsan|--tsan-full|--fuzz|--all]" >&2
    exit 2
    ;;
esac

bash scripts/setup.sh

# Paths relative to the checkout let builds in other clones share ccache hits.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

JOBS=$(nproc)
cmake -S . -B "$BUILD_DIR" -G Ninja "${CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS" "${BUILD_TARGETS[@]}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600 "${CTEST_ARGS[@]}"
if [[ -n "${LOCK_ORDER_UNCHECKED:-}" ]]; then
    TSAN_OPTIONS="$TSAN_OPTIONS:detect_deadlocks=0" \
        ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 1500 -R "$LOCK_ORDER_UNCHECKED"
fi
