#!/bin/sh
# pcxhost over files whose reads fail with EIO from a byte on: the first bytes, the header, the
# rows, the trailing palette, a DCX page table, a later DCX page. Each is one line "NAME: ...
# cannot read: Input/output error" and exit 1, and no picture of the failed page is left (pages
# read whole before the failure are kept, as for any page that fails).
# Usage: read_failures.sh PCXHOST FAILING_FILE_LIBRARY SAMPLES
set -eu
pcxhost=$1 library=$2 samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$samples/sunset-256.pcx" "$work/eight.pcx"      # 8 bits, 256 colours after the lines
cp "$samples/three-pages.dcx" "$work/pages.dcx"
palette=$(($(wc -c < "$work/eight.pcx") - 768))
failures=0
# name, file, first unreadable byte, the pages written before it (-: none)
while read -r name file from kept; do
    [ "$kept" = - ] && kept=""
    rm -rf "$work/out" && mkdir "$work/out"
    status=0
    (cd "$work" && LD_PRELOAD=$library PCXFILTER_FAIL_FILE=$file PCXFILTER_FAIL_FROM=$from \
        "$pcxhost" convert -q "$file" "out/page.png") 2> "$work/err" || status=$?
    written=$(ls "$work/out" | tr '\n' ' ' | sed 's/ $//')
    if [ "$status" != 1 ] || ! grep -q "^pcxhost: $file: .*cannot read: Input/output error$" "$work/err" \
            || [ "$written" != "$kept" ] || grep -qv "cannot read: Input/output error" "$work/err"; then
        echo "$name: exit $status, written: '$written' (expected '$kept'), said:"
        cat "$work/err"
        failures=$((failures + 1))
    fi
    status=0
    (cd "$work" && LD_PRELOAD=$library PCXFILTER_FAIL_FILE=$file PCXFILTER_FAIL_FROM=$from \
        "$pcxhost" info "$file") > /dev/null 2> "$work/err" || status=$?
    if [ "$status" != 1 ]; then
        echo "$name: info exits $status"
        failures=$((failures + 1))
    fi
done <<CASES
first-bytes eight.pcx 2 -
header eight.pcx 64 -
rows eight.pcx 500 -
palette eight.pcx $((palette + 1)) -
page-table pages.dcx 6 -
third-page pages.dcx 14000 page-1.png page-2.png
CASES
[ "$failures" = 0 ] || exit 1
echo "every read failure is an error naming the system's reason"
