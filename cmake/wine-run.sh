#!/bin/sh
# cmake/wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in the prefix
# PREFIX (created on first use, in seconds), quietly and without a window: no debug channels, no
# display, no offer to install Mono or Gecko. CTest's cross-compiling emulator (see
# mingw-w64-x86_64.cmake), so `ctest --preset windows` works on its own.
set -eu
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"

# The first program of a new wineserver starts Wine's services, and they keep that program's
# output open until the server ends: a caller that reads it to the end (CTest's test discovery)
# would wait seconds. So when no server runs, start one that outlives its programs by a minute
# (exit status 2: one runs already) and let wineboot start the services, its output elsewhere.
# The lock makes parallel tests wait for that instead of racing it.
exec 9>"$WINEPREFIX/.wine-run.lock"
flock 9
started=0
wineserver -p60 2>/dev/null || started=$?
if [ "$started" -eq 0 ]; then
    wineboot >"$WINEPREFIX/wineboot.log" 2>&1 || { cat "$WINEPREFIX/wineboot.log" >&2; exit 1; }
elif [ "$started" -ne 2 ]; then
    echo "wine-run: cannot start wineserver for $WINEPREFIX" >&2
    exit 1
fi
flock -u 9
exec 9>&-
exec wine "$@"
