#!/bin/sh
# check_pe_tables.sh OBJDUMP FILE EXPORTS IMPORTS: the PE file's export table names exactly the
# EXPORTS (space-separated; "-" for none) and its import table exactly the DLLs in IMPORTS.
# Catches a decorated or leaked export (a lost .def file, --export-all-symbols) and a MinGW
# runtime DLL a host would have to ship (libstdc++-6, libgcc_s, libwinpthread-1).
set -eu
objdump=$1 file=$2 exports=$3 imports=$4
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
[ $status -eq 0 ] && echo "$(basename "$file"): $(printf '%s\n' $want_exports | grep -c .) exports, imports $(echo $want_imports)"
exit $status
