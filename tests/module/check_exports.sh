#!/bin/sh
# The module's dynamic symbol table defines exactly the twenty entry points, nothing else; or,
# given a list, a library's table exactly those names.
# Usage: check_exports.sh path/to/libpcxfilter.so ["NAME NAME ..."]
set -eu
module="$1"
expected="${2:-VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns VwGetSectionData
VwLocalDown VwLocalUp VwSetData VwSetSectionData VwSetSoRtn VwSetUser VwStreamClose VwStreamOpen
VwStreamRead VwStreamReadRecord VwStreamSeek VwStreamSection VwStreamTell}"
want=$(printf '%s\n' $expected | LC_ALL=C sort)
# Version nodes (absolute symbols) are not names; a versioned name counts without its node.
have=$(nm -D --defined-only "$module" | awk 'NF == 3 && $2 != "A" { sub(/@.*/, "", $3); print $3 }' \
       | LC_ALL=C sort)
if [ "$want" != "$have" ]; then
    echo "exports of $module differ from the expected ones:"
    printf '%s\n' "$want" > "${TMPDIR:-/tmp}/pcxfilter-exports-want.$$"
    printf '%s\n' "$have" | diff "${TMPDIR:-/tmp}/pcxfilter-exports-want.$$" - || true
    rm -f "${TMPDIR:-/tmp}/pcxfilter-exports-want.$$"
    exit 1
fi
echo "exactly the $(printf '%s\n' $want | grep -c .) expected exports"
