#!/usr/bin/env bash
# The Windows x64 files, cross-built with MinGW-w64 (the windows preset) and tested under Wine:
# the unit and end-to-end tests through CTest with Wine as the cross-compiling emulator, the PE
# export and import checks, and pcxhost.exe over the samples against the Linux build's PNGs.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
    wine wine64 googletest dpkg-dev libpng-dev libcli11-dev

build=build/windows
jobs=$(nproc)
mkdir -p "$build"

# Wine, quiet and headless, in a prefix of its own. These match the emulator line of
# cmake/mingw-w64-x86_64.cmake, so the wineserver started here is the one CTest's runs use.
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

# One wineserver for the whole run, so each test's Wine start takes milliseconds, not half a
# second (it answers 2 when a server for this prefix already runs). wineboot creates the prefix
# the first time (seconds; it runs while the dependencies build) and otherwise starts Wine's
# services, which would else start under the first test and hold its output open until
# CTest's test discovery gives up.
mkdir -p "$WINEPREFIX"
wineserver -p || [ $? -eq 2 ]
start=$SECONDS
wineboot_args=()
[ -f "$WINEPREFIX/system.reg" ] || wineboot_args=(--init)
wineboot "${wineboot_args[@]}" >"$build/wineboot.log" 2>&1 &
wineboot_pid=$!
bash cmake/mingw-deps.sh "$build/deps"
echo "windows: dependencies ready after $((SECONDS - start)) s"
wait "$wineboot_pid" || { echo "wineboot failed:" >&2; cat "$build/wineboot.log" >&2; exit 1; }
echo "windows: Wine ready after $((SECONDS - start)) s"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "windows: built after $((SECONDS - start)) s"
ctest --preset windows -j "$jobs"
echo "windows: tested after $((SECONDS - start)) s"
