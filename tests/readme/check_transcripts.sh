#!/bin/sh
# check_transcripts.sh DOC PCXHOST ROOT: every "$ pcxhost ..." line of DOC (indented, as a shown
# session) is run from ROOT with PCXHOST, and what it prints must be the lines shown under it, up
# to the next blank line, so the README's shown output cannot go stale.
set -eu
doc=$1 pcxhost=$2 root=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" '
    /^    \$ pcxhost / { n++; sub(/^    \$ pcxhost /, ""); print > (dir "/args-" n); out = dir "/shown-" n;
                         printf "" > out; inside = 1; next }
    inside && /^$/ { inside = 0; next }
    inside { sub(/^    /, ""); print >> out }
' "$doc"
status=0
found=0
for args in "$work"/args-*; do
    [ -e "$args" ] || break
    found=$((found + 1))
    n=${args##*-}
    # shellcheck disable=SC2046
    (cd "$root" && "$pcxhost" $(cat "$args")) >"$work/got-$n" 2>&1 || true
    if ! diff -u "$work/shown-$n" "$work/got-$n" >"$work/diff-$n"; then
        echo "$doc: pcxhost $(cat "$args") prints otherwise than shown:" >&2
        cat "$work/diff-$n" >&2
        status=1
    fi
done
[ "$found" -gt 0 ] || { echo "$doc: no \"\$ pcxhost\" session shown" >&2; exit 1; }
exit $status
