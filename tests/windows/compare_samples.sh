#!/bin/sh
# compare_samples.sh LINUX_PCXHOST WINDOWS_PCXHOST SAMPLES OUT EMULATOR...: converts every sample
# with both builds of pcxhost (the Windows one through EMULATOR, i.e. Wine) and checks that they
# agree: the same exit status, the same PNG files, byte for byte. Exits 77 (skipped) when there
# is no Linux build to compare with or no sample yet.
set -eu
linux=$1 windows=$2 samples=$3 out=$4
shift 4
[ -x "$linux" ] || { echo "skipped: no Linux pcxhost at $linux (build the release preset)"; exit 77; }

# The samples are the files pcxhost is meant to read: everything but notes and pictures.
files=$(cd "$samples" && find . -maxdepth 1 -type f ! -name '*.md' ! -name '*.txt' \
    ! -name '*.png' ! -name 'README*' ! -name '.*' | sed 's|^\./||' | sort)
[ -n "$files" ] || { echo "skipped: no samples in $samples"; exit 77; }

rm -rf "$out"
mkdir -p "$out/linux" "$out/windows"
cd "$samples"
linux_status=0
"$linux" convert -o "$out/linux" $files >"$out/linux.log" 2>&1 || linux_status=$?
windows_status=0
"$@" "$windows" convert -o "$out/windows" $files >"$out/windows.log" 2>&1 || windows_status=$?

status=0
if [ "$linux_status" -ne "$windows_status" ]; then
    echo "exit status: Linux $linux_status, Windows $windows_status"
    status=1
fi
if ! diff -r -q "$out/linux" "$out/windows"; then
    status=1
fi
if [ $status -ne 0 ]; then
    echo "--- Linux pcxhost said:"; cat "$out/linux.log"
    echo "--- Windows pcxhost said:"; cat "$out/windows.log"
    exit 1
fi
echo "$(ls "$out/linux" | grep -c .) PNG files from $(echo $files | wc -w) samples, identical (exit status $linux_status)"
