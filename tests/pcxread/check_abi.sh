#!/usr/bin/env bash
# Fails when the built libpcxread's public ABI differs in any way from the stored baseline:
# a record's layout, a function's signature, an enum's values, a symbol's version node.
# Usage: check_abi.sh path/to/libpcxread.so SOURCE_DIR
set -euo pipefail
library=$1
source=$2
baseline=$source/pcxread/abi/libpcxread.abi
. "$source/scripts/lib/abi.sh"
if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
    echo "abidw and abidiff not found: install Debian's abigail-tools (scripts/test does)"
    exit 1
fi
if ! readelf -S --wide "$library" | grep -q '\.debug_info'; then
    echo "$library has no debug info: the ABI check needs a build that carries it (the debug preset)"
    exit 1
fi
current=$(mktemp)
trap 'rm -f "$current"' EXIT
pcxread_abi "$library" "$source" > "$current"
# --harmless and no default suppressions: an appended field counts as a change too.
if ! abidiff --harmless --no-default-suppression "$baseline" "$current"; then
    echo "libpcxread's ABI differs from pcxread/abi/libpcxread.abi (above). A field appended at"
    echo "the end of a record or a new function is fine: run scripts/abi-baseline and commit the"
    echo "new baseline with the change, saying so. Anything else breaks programs built against"
    echo "an earlier pcxread."
    exit 1
fi
echo "the ABI matches pcxread/abi/libpcxread.abi"
