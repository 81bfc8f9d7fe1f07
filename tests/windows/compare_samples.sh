#!/bin/sh
# compare_samples.sh LINUX_PCXHOST WINDOWS_PCXHOST SAMPLES OUT EMULATOR...: runs pcxhost info and
# pcxhost convert over every sample with both builds (the Windows one through EMULATOR, i.e.
# Wine) and checks that they agree: the same exit statuses, the same messages (once the CR that
# Windows puts before each LF is dropped), the same PNG files, byte for byte, at every level. Exits 77 (skipped)
# when there is no Linux build to compare with or no sample yet.
set -eu
linux=$1 windows=$2 samples=$3 out=$4
shift 4
[ -x "$linux" ] || { echo "skipped: no Linux pcxhost at $linux (build the release preset)"; exit 77; }

# The samples are the PCX, DCX and Ami Pro Snapshot files; notes, scripts and pictures are not.
files=$(cd "$samples" && find . -maxdepth 1 -type f \( -iname '*.pcx' -o -iname '*.dcx' \
    -o -iname '*.ami' \) | sed 's|^\./||' | LC_ALL=C sort)
[ -n "$files" ] || { echo "skipped: no samples in $samples"; exit 77; }

rm -rf "$out"
mkdir -p "$out/linux" "$out/windows" "$out/linux-fastest" "$out/windows-fastest" \
    "$out/linux-best" "$out/windows-best"
cd "$samples"

# log FILE COMMAND...: the command's messages, then its exit status, into FILE, CRs dropped.
log() {
    file=$1
    shift
    code=0
    "$@" >"$file.raw" 2>&1 || code=$?
    tr -d '\r' <"$file.raw" >"$file"
    rm -f "$file.raw"
    echo "exit status $code" >>"$file"
}
log "$out/linux-info.log" "$linux" info $files
log "$out/windows-info.log" "$@" "$windows" info $files
log "$out/linux-convert.log" "$linux" convert -o "$out/linux" $files
log "$out/windows-convert.log" "$@" "$windows" convert -o "$out/windows" $files
for level in fastest best; do
    "$linux" convert --level $level -o "$out/linux-$level" $files >/dev/null 2>&1 || true
    "$@" "$windows" convert --level $level -o "$out/windows-$level" $files >/dev/null 2>&1 || true
done

status=0
for command in info convert; do
    if ! diff -u "$out/linux-$command.log" "$out/windows-$command.log"; then
        echo "pcxhost $command: the messages or exit status differ (- Linux, + Windows)"
        status=1
    fi
done
for level in "" -fastest -best; do
    diff -r -q "$out/linux$level" "$out/windows$level" || status=1
done
[ $status -eq 0 ] || exit 1
echo "$(ls "$out/linux" | grep -c .) PNG files from $(echo $files | wc -w) samples, identical;" \
     "info and convert say the same ($(tail -n 1 "$out/linux-convert.log"))"
