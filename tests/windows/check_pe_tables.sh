#!/bin/sh
# check_pe_tables.sh OBJDUMP FILE EXPORTS IMPORTS [KERNEL32_CALLS]: the PE file's export table
# names exactly the EXPORTS (space-separated; "-" for none), its import table exactly the DLLs in
# IMPORTS, and it imports at least the KERNEL32_CALLS from KERNEL32.dll. Catches a decorated or
# leaked export (a lost .def file, --export-all-symbols), a MinGW runtime DLL a host would have
# to ship (libstdc++-6, libgcc_s, libwinpthread-1), and the POSIX heap stand-in built for Windows.
set -eu
objdump=$1 file=$2 exports=$3 imports=$4 kernel32_calls=${5:-}
[ -f "$file" ] || { echo "no such file: $file"; exit 1; }
tables=$("$objdump" -p "$file")

# Export names: the rows "[   n] Name" of the name pointer table, up to its blank line.
actual_exports=$(printf '%s\n' "$tables" \
    | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | LC_ALL=C sort)
actual_imports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p' | LC_ALL=C sort)
[ "$exports" = "-" ] && exports=
want_exports=$(printf '%s\n' $exports | sed '/^$/d' | LC_ALL=C sort)
want_imports=$(printf '%s\n' $imports | sed '/^$/d' | LC_ALL=C sort)

status=0
if [ "$actual_exports" != "$want_exports" ]; then
    echo "$(basename "$file") exports differ (< expected, > actual):"
    printf '%s\n' "$want_exports" >"${TMPDIR:-/tmp}/pe-want.$$"
    printf '%s\n' "$actual_exports" | diff "${TMPDIR:-/tmp}/pe-want.$$" - || true
    status=1
fi
if [ "$actual_imports" != "$want_imports" ]; then
    echo "$(basename "$file") imports differ (< expected, > actual):"
    printf '%s\n' "$want_imports" >"${TMPDIR:-/tmp}/pe-want.$$"
    printf '%s\n' "$actual_imports" | diff "${TMPDIR:-/tmp}/pe-want.$$" - || true
    status=1
fi
rm -f "${TMPDIR:-/tmp}/pe-want.$$"
# The hint/name rows "hint ordinal Name" under "DLL Name: KERNEL32.dll", up to its blank line.
kernel32=$(printf '%s\n' "$tables" \
    | sed -n '/DLL Name: KERNEL32.dll/,/^$/s/^[[:space:]]*[0-9a-f]*[[:space:]]*[0-9]*[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)$/\1/p')
for call in $kernel32_calls; do
    if ! printf '%s\n' "$kernel32" | grep -qx "$call"; then
        echo "$(basename "$file") does not import $call from KERNEL32.dll"
        status=1
    fi
done
[ $status -eq 0 ] && echo "$(basename "$file"): $(printf '%s\n' $want_exports | grep -c .) exports," \
    "imports $(echo $want_imports)${kernel32_calls:+, calls $kernel32_calls}"
exit $status
