#!/usr/bin/env bash
# A private PostgreSQL + PostGIS server for the feature-source tests.
#   scripts/pgtest.sh start <state>   new cluster in a temporary folder,
#                                     listening on 127.0.0.1 at a free port
#   scripts/pgtest.sh stop <state>    ends it and deletes the folder
# The state file holds the connection details the tests read. A <state>
# ending in "/" is a folder that holds one state file per test run,
# "pgtest.<run>.env", the run being $ORBELUNE_PGTEST_RUN or else the process
# that started this script (ctest, which also starts the tests, so they find
# the same file): two runs over one build folder each keep their own server.
# Without the server programs no state file is written and the tests skip.
# The machine's own cluster is never touched. initdb refuses to run as root:
# then the server runs as the package's unprivileged "postgres" account.
set -euo pipefail

ACTION=${1:?usage: pgtest.sh start|stop <state file or folder/>}
STATE=${2:?usage: pgtest.sh start|stop <state file or folder/>}
RUNS_FOLDER=""
if [[ "$STATE" == */ ]]; then
    RUNS_FOLDER=$STATE
    mkdir -p "$RUNS_FOLDER"
    STATE="${RUNS_FOLDER}pgtest.${ORBELUNE_PGTEST_RUN:-$PPID}.env"
fi

BINDIR=$(pg_config --bindir 2>/dev/null || true)
if [[ -z "$BINDIR" || ! -x "$BINDIR/initdb" ]]; then
    BINDIR=/usr/lib/postgresql/15/bin
fi

AS_SERVER=()
if [[ $(id -u) -eq 0 ]]; then
    AS_SERVER=(runuser -u postgres --)
fi

# Roles of the tests: the owner (superuser), one whose password needs quoting
# and one whose sessions a test ends from the server side.
OWNER=orbelune
DATABASE=orbelune_test
QUOTED_ROLE=orbelune_quoted
QUOTED_PASSWORD="a b'c"
VICTIM_ROLE=orbelune_victim

stop_server() {
    [[ -f "$STATE" ]] || return 0
    local dir
    dir=$(sed -n 's/^PGTEST_DIR=//p' "$STATE")
    if [[ -n "$dir" && -d "$dir/data" ]]; then
        "${AS_SERVER[@]}" "$BINDIR/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    if [[ -n "$dir" && "$dir" == */orbelune-pgtest.* ]]; then
        rm -rf "$dir"
    fi
    rm -f "$STATE"
}

# Servers of runs whose driver is gone (a run killed before its stop).
stop_abandoned_runs() {
    [[ -n "$RUNS_FOLDER" ]] || return 0
    local file run
    for file in "$RUNS_FOLDER"pgtest.*.env; do
        [[ -f "$file" ]] || continue
        run=${file##*/pgtest.}
        run=${run%.env}
        if [[ "$run" =~ ^[0-9]+$ && ! -d /proc/$run ]]; then
            STATE="$file" stop_server
        fi
    done
}

case "$ACTION" in
start)
    stop_server
    stop_abandoned_runs
    if [[ ! -x "$BINDIR/initdb" ]]; then
        echo "pgtest: PostgreSQL server not installed: run scripts/setup.sh"
        exit 0
    fi
    DIR=$(mktemp -d "${TMPDIR:-/tmp}/orbelune-pgtest.XXXXXX")
    chmod 755 "$DIR"
    PASSWORD=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$PASSWORD" >"$DIR/pwfile"
    if ((${#AS_SERVER[@]})); then chown -R postgres "$DIR"; fi
    "${AS_SERVER[@]}" "$BINDIR/initdb" -D "$DIR/data" -U "$OWNER" --pwfile="$DIR/pwfile" \
        -E UTF8 --locale=C --auth-local=trust --auth-host=scram-sha-256 --no-sync \
        >"$DIR/initdb.log" 2>&1
    rm -f "$DIR/pwfile"
    started=0
    for _ in $(seq 1 20); do
        PORT=$((20000 + RANDOM % 30000))
        if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then continue; fi
        if "${AS_SERVER[@]}" "$BINDIR/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -p $PORT -k $DIR -c fsync=off" start >/dev/null; then
            started=1
            break
        fi
    done
    if ((!started)); then
        echo "pgtest: the server did not start" >&2
        cat "$DIR/server.log" >&2 || true
        exit 1
    fi
    # $ORBELUNE_PGTEST_BARE: the server alone, without the test database
    # (for checks of this script itself).
    if [[ -z "${ORBELUNE_PGTEST_BARE:-}" ]]; then
        psql_owner() {
            "${AS_SERVER[@]}" psql -X -q -v ON_ERROR_STOP=1 -h "$DIR" -p "$PORT" -U "$OWNER" "$@"
        }
        psql_owner -d postgres -c "CREATE DATABASE $DATABASE"
        psql_owner -d "$DATABASE" -c "CREATE EXTENSION postgis" \
            -c "CREATE ROLE $QUOTED_ROLE LOGIN PASSWORD 'a b''c'" \
            -c "CREATE ROLE $VICTIM_ROLE LOGIN PASSWORD '$PASSWORD'" \
            -c "GRANT SELECT ON ALL TABLES IN SCHEMA public TO PUBLIC" \
            -c "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT ON TABLES TO PUBLIC"
        # The table the tests read: 10,000 points (ID, NAME, V), made with GDAL.
        awk 'BEGIN { print "ID,NAME,V,X,Y";
                     for (i = 0; i < 10000; i++)
                         printf "%d,p%d,%.1f,%.4f,%.4f\n", i, i, i * 0.5, -180 + (i % 100) * 3.6, -89 + int(i / 100) * 1.78 }' \
            >"$DIR/points.csv"
        PGPASSWORD="$PASSWORD" ogr2ogr -f PostgreSQL \
            "PG:dbname=$DATABASE host=127.0.0.1 port=$PORT user=$OWNER" "$DIR/points.csv" \
            -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y -oo AUTODETECT_TYPE=YES -oo KEEP_GEOM_COLUMNS=NO \
            -a_srs EPSG:4326 -nln points -lco GEOMETRY_NAME=geom -lco FID=fid -lco LAUNDER=NO
    fi
    umask 077
    {
        echo "PGTEST_DIR=$DIR"
        echo "PGTEST_HOST=127.0.0.1"
        echo "PGTEST_PORT=$PORT"
        echo "PGTEST_DATABASE=$DATABASE"
        echo "PGTEST_USER=$OWNER"
        echo "PGTEST_PASSWORD=$PASSWORD"
        echo "PGTEST_QUOTED_USER=$QUOTED_ROLE"
        echo "PGTEST_QUOTED_PASSWORD=$QUOTED_PASSWORD"
        echo "PGTEST_VICTIM_USER=$VICTIM_ROLE"
    } >"$STATE"
    echo "pgtest: server on 127.0.0.1:$PORT ($DIR)"
    ;;
stop)
    stop_server
    ;;
*)
    echo "usage: pgtest.sh start|stop <state file or folder/>" >&2
    exit 2
    ;;
esac
