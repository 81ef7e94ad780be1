#!/usr/bin/env bash
# Two test runs over one build folder start the PostgreSQL fixture one after
# the other: each keeps its own server, state file, port and data folder,
# and ending one leaves the other's server running.
#   postgres_runs.sh <scripts/pgtest.sh>
set -euo pipefail
PGTEST=${1:?usage: postgres_runs.sh <pgtest.sh>}
export ORBELUNE_PGTEST_BARE=1 # the servers only: no test database is read
RUNS=$(mktemp -d "${TMPDIR:-/tmp}/orbelune-pgruns.XXXXXX")
cleanup() {
    local run
    for run in first second; do
        ORBELUNE_PGTEST_RUN=$run bash "$PGTEST" stop "$RUNS/" || true
    done
    rm -rf "$RUNS"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
value() { sed -n "s/^$2=//p" "$RUNS/pgtest.$1.env"; }
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$(value "$1" PGTEST_PORT)") 2>/dev/null; }

ORBELUNE_PGTEST_RUN=first bash "$PGTEST" start "$RUNS/"
if [[ ! -f "$RUNS/pgtest.first.env" ]]; then
    echo "PostgreSQL server not installed: skipped"
    exit 77
fi
ORBELUNE_PGTEST_RUN=second bash "$PGTEST" start "$RUNS/"
[[ -f "$RUNS/pgtest.second.env" ]] || fail "the second run has no state file"
[[ "$(value first PGTEST_PORT)" != "$(value second PGTEST_PORT)" ]] || fail "one port for both runs"
[[ "$(value first PGTEST_DIR)" != "$(value second PGTEST_DIR)" ]] || fail "one data folder for both runs"
answers first || fail "the first run's server stopped when the second started"
answers second || fail "the second run's server does not answer"

ORBELUNE_PGTEST_RUN=second bash "$PGTEST" stop "$RUNS/"
[[ ! -f "$RUNS/pgtest.second.env" ]] || fail "the second run's state file stayed"
answers first || fail "the first run's server stopped with the second"
first_dir=$(value first PGTEST_DIR)
ORBELUNE_PGTEST_RUN=first bash "$PGTEST" stop "$RUNS/"
[[ ! -d "$first_dir" ]] || fail "the first run's data folder stayed"
echo "two runs, two servers"
