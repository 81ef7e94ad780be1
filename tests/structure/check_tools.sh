#!/usr/bin/env bash
# Every tool answers as command-line programs do:
#  - "--help": its usage on standard output, nothing on standard error, status 0,
#  - an unknown flag: a message naming it on standard error, nothing on
#    standard output, status 2.
# Usage: check_tools.sh <tool program>...
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
flag=--no-such-flag
for tool in "$@"; do
    name=$(basename "$tool")
    "$tool" --help >"$work/out" 2>"$work/err"
    status=$?
    if [[ $status -ne 0 ]] || ! grep -qi "usage" "$work/out" || [[ -s "$work/err" ]]; then
        echo "$name --help: status $status, stdout $(wc -c <"$work/out") bytes," \
            "stderr: $(head -c 200 "$work/err")"
        failed=1
    fi
    "$tool" "$flag" >"$work/out" 2>"$work/err"
    status=$?
    if [[ $status -ne 2 ]] || ! grep -q -- "$flag" "$work/err" || [[ -s "$work/out" ]]; then
        echo "$name $flag: status $status, stdout: $(head -c 200 "$work/out")," \
            "stderr: $(head -c 200 "$work/err")"
        failed=1
    fi
done
echo "$# tools checked"
exit $failed
