#!/usr/bin/env bash
# The Windows x64 files, cross-built with MinGW-w64 (the windows preset) and tested under Wine:
# the unit and end-to-end tests through CTest with Wine as the cross-compiling emulator, the PE
# export and import checks, and pcxhost.exe over the samples against the Linux build's PNGs.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
    wine wine64 googletest dpkg-dev libpng-dev libdeflate-dev libcli11-dev make

build=build/windows
jobs=$(nproc)
mkdir -p "$build"

# Wine runs the tests through cmake/wine-run.sh, in the build tree's prefix. Its first start
# creates the prefix, in seconds: done while the dependencies build. Whatever Wine left running
# (the wineserver outlives its programs by a minute) ends with this script.
export WINEPREFIX=$PWD/$build/wineprefix
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
start=$SECONDS
sh cmake/wine-run.sh "$WINEPREFIX" cmd /c exit >"$build/wine-first-start.log" 2>&1 &
wine_pid=$!
bash cmake/mingw-deps.sh "$build/deps"
echo "windows: dependencies ready after $((SECONDS - start)) s"
wait "$wine_pid" || { echo "Wine does not start:" >&2; cat "$build/wine-first-start.log" >&2; exit 1; }
echo "windows: Wine ready after $((SECONDS - start)) s"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "windows: built after $((SECONDS - start)) s"
ctest --preset windows -j "$jobs"
echo "windows: tested after $((SECONDS - start)) s"
