#!/usr/bin/env bash
# Compares the dynamic symbol table of the engine library with the list of
# its exported interface (src/ExportedInterface.txt):
#  - every defined symbol belongs to a listed class or function (standard
#    library template instances the compiler emits as weak symbols aside),
#  - every listed name has at least one symbol,
#  - no internal helper appears (triangulation predicates, platform stand-ins,
#    record codecs and kinds), even if someone listed it.
# Usage: check_exports.sh <libOrbelune.so> <ExportedInterface.txt>
set -euo pipefail
lib=$1
list=$2

symbols=$(nm -D --defined-only -C "$lib" | awk '$2 != "A" && $2 != "U" {
    $1 = ""; $2 = ""; sub(/^  /, ""); print }')

# The class or function a symbol belongs to: the name before its first "::"
# or "(" outside template brackets, after the compiler's own prefixes and the
# return type of a standard library function template instance (a sanitizer
# build at -O1 exports some, as "void std::__detail::__to_chars_10_impl<...>"
# or "unsigned int& std::deque<...>::emplace_back<...>").
owners=$(printf '%s\n' "$symbols" | sed -E \
    -e 's/^(vtable for |typeinfo for |typeinfo name for |VTT for |guard variable for )//' \
    -e 's/^(non-virtual thunk to |virtual thunk to |covariant return thunk to )//' \
    -e 's/^auto //' -e 's/\[abi:cxx11\]//g' \
    -e 's/^(void|bool|char|int|unsigned int|long|unsigned long|float|double)[&*]* ((std|__gnu_cxx)::)/\2/' |
    awk '{
        depth = 0; owner = "";
        for (i = 1; i <= length($0); ++i) {
            c = substr($0, i, 1);
            if (c == "<") depth++;
            else if (c == ">") depth--;
            else if (depth == 0 && (c == "(" || c == " " || substr($0, i, 2) == "::")) break;
            owner = owner c;
        }
        print owner "\t" $0;
    }')

status=0
allowed=$(awk '$1 == "class" || $1 == "function" { print $2 }' "$list" | sort -u)

# One pass over the symbols: each owner must be a listed name (the compiler's
# and the toolchain's own owners aside).
unlisted=$(awk -F'\t' 'NR == FNR { allowed[$0] = 1; next }
    $1 == "" { next }
    $1 ~ /^(std|__gnu_cxx|_init|_fini|__bss_start|_edata|_end)$/ { next }
    # the one-definition markers AddressSanitizer puts beside data members
    $1 ~ /^__odr_asan\./ { next }
    !($1 in allowed) { print "not in the exported interface: " $2 }' \
    <(printf '%s\n' "$allowed") <(printf '%s\n' "$owners"))
if [[ -n "$unlisted" ]]; then
    printf '%s\n' "$unlisted"
    status=1
fi

# Classes marked header-only (no members out of line yet) have no symbol.
owner_names=$(cut -f1 <<<"$owners" | sort -u)
expected=$(awk '($1 == "class" || $1 == "function") && $3 != "header-only" { print $2 }' "$list" | sort -u)
missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$owner_names"))
if [[ -n "$missing" ]]; then
    sed 's/^/listed but not exported: /' <<<"$missing"
    status=1
fi

internal=$(grep -E '^(platform|PointInRing|SegmentsIntersect|Orient2D|EarClip|Monotone|Triangulat|BridgedEarClipper|LayerRecordCodecs?|ILayerRecordCodec|ObjectKinds?|RecordReader|RecordWriter|ReadVisitor|WriteVisitor|IModelHooks|ModelHooks)' <<<"$owner_names" || true)
if [[ -n "$internal" ]]; then
    echo "internal helpers exported:"
    printf '  %s\n' $internal
    status=1
fi

count=$(printf '%s\n' "$symbols" | wc -l)
echo "$count exported symbols checked against $(wc -l <<<"$allowed") names"
exit $status
