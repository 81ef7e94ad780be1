#!/usr/bin/env bash
# orbelune-store end to end: every command's success path and the refusals
# a user meets first (wrong sizes, bad manifests, a file that is no store).
set -uo pipefail
tool="$1"
data="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/store.db"
fails=0

expect() { # expect CODE TEXT COMMAND...: exit code and a text in the output
    local code="$1" text="$2"
    shift 2
    local out
    out=$("$@" 2>&1)
    local got=$?
    if [[ $got -ne $code ]] || [[ "$out" != *"$text"* ]]; then
        echo "FAILED: $* -> exit $got (wanted $code), output: $out"
        fails=$((fails + 1))
    fi
}

expect 3 "create it first" "$tool" texture "$store" 1 "$data/tile16.png"
expect 0 "ready" "$tool" create "$store"
expect 0 "stored" "$tool" texture "$store" 0x10 "$data/tile16.png"
expect 2 "powers of two" "$tool" texture "$store" 11 "$data/odd600x400.png"
expect 2 "ids are decimal" "$tool" texture "$store" -4 "$data/tile16.png"
expect 0 "2 entries" "$tool" package "$store" ui "$data/tile16.png" "$data/odd600x400.png"
expect 2 "package names" "$tool" package "$store" logo "$data/tile16.png"
expect 0 "stored" "$tool" model "$store" 5 "$data/odd600x400.png"
expect 0 "stored" "$tool" index "$store" 3 9 "$data/tile16.png"
printf 'garbage' >"$work/not-a-texture"
expect 2 "neither a DDS file nor an image" "$tool" texture "$store" 12 "$work/not-a-texture"

# A manifest of 150 textures: one transaction with a progress bar.
for i in $(seq 1 150); do echo "texture $((1000 + i)) $data/tile16.png"; done >"$work/many.txt"
expect 2 "outside the manifest's folder" "$tool" import "$store" "$work/many.txt"
expect 0 "100% 150/150" "$tool" import "$store" "$work/many.txt" --any-path
# A bad line refuses the whole manifest before anything is written.
printf 'texture 1 %s\nmodle 2 %s\n' "$data/tile16.png" "$data/tile16.png" >"$work/bad.txt"
expect 2 "manifest line 2: unknown kind" "$tool" import "$store" "$work/bad.txt" --any-path
printf 'texture 1 %s\ntexture 2 %s\n' "$data/tile16.png" "$data/odd600x400.png" >"$work/odd.txt"
expect 2 "nothing was imported" "$tool" import "$store" "$work/odd.txt" --any-path
# Files beside the manifest need no permission.
cp "$data/tile16.png" "$work/beside.png"
printf 'texture 77 beside.png\n' >"$work/beside.txt"
expect 0 "imported 1 blobs" "$tool" import "$store" "$work/beside.txt"

# "create" makes a new file only: never over a file, nor through a link into
# another database.
expect 3 "must not exist yet" "$tool" create "$store"
sqlite3 "$work/other.db" 'CREATE TABLE mine (x);' 2>/dev/null ||
    printf 'SQLite format 3\0' >"$work/other.db"
cp "$work/other.db" "$work/other.before"
ln -s "$work/other.db" "$work/link.db"
expect 3 "must not exist yet" "$tool" create "$work/link.db"
if ! cmp -s "$work/other.db" "$work/other.before"; then
    echo "FAILED: create through a link changed the linked file"
    fails=$((fails + 1))
fi
# Named inputs are regular files: a device or a pipe is refused unread.
expect 2 "not a regular file" "$tool" model "$store" 6 /dev/zero
mkfifo "$work/fifo"
expect 2 "not a regular file" "$tool" route "$store" 6 "$work/fifo"

printf 'not a database at all, just text that is long enough to look like a header' >"$work/text.db"
expect 3 "cannot open the store" "$tool" texture "$work/text.db" 1 "$data/tile16.png"
expect 2 "unknown command" "$tool" frobnicate "$store"

if [[ $fails -ne 0 ]]; then
    echo "$fails checks failed"
    exit 1
fi
echo "all checks passed"
