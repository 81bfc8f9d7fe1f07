#!/bin/sh
# check_seeds.sh PCXHOST DIR...: pcxhost check --json over every file below the DIRs gives a
# verdict for each, and exits 0 or 1 (a crash or a usage error is neither).
set -u
pcxhost=$1
shift
list=$(mktemp)
out=$(mktemp)
trap 'rm -f "$list" "$out"' EXIT
find "$@" -type f ! -name '.keep' | LC_ALL=C sort >"$list"
files=$(wc -l <"$list")
[ "$files" -gt 0 ] || { echo "check_seeds: no files in $*" >&2; exit 1; }
# shellcheck disable=SC2046
"$pcxhost" check --json -j 2 $(cat "$list") >"$out" 2>&1
status=$?
[ "$status" -le 1 ] || { echo "check_seeds: pcxhost check exited with $status" >&2; tail -5 "$out" >&2; exit 1; }
verdicts=$(grep -c '"verdict": ' "$out")
[ "$verdicts" -eq "$files" ] || { echo "check_seeds: $verdicts verdicts for $files files" >&2; exit 1; }
echo "check_seeds: $files files, each a verdict"
