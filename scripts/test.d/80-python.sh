#!/usr/bin/env bash
# The Python package as a user gets it: a wheel built offline from the release build, installed
# with pip into a fresh virtual environment over Debian's Python, and its tests run there, away
# from the source tree, so that only what the wheel carries is imported; then the same tests over
# the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages python3-build python3-setuptools python3-wheel python3-venv python3-pytest \
    python3-pil python3-numpy imagemagick graphicsmagick netpbm binutils

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf python/build python/src/pcxfilter.egg-info     # no file of an earlier build rides along
/usr/bin/python3 -m build --wheel --no-isolation --outdir "$work/dist" python/ >"$work/build.log" 2>&1 \
    || { cat "$work/build.log" >&2; exit 1; }
wheel=$(ls "$work"/dist/pcxfilter-*.whl)
echo "built $(basename "$wheel")"

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-deps "$wheel"

# The libraries must find each other in the package and nowhere else: no run path but $ORIGIN.
package=$("$work/venv/bin/python" -c 'import os, pcxfilter; print(os.path.dirname(pcxfilter.__file__))')
case "$package" in "$work/venv/"*) ;; *) echo "pcxfilter imported from $package, not the venv" >&2; exit 1;; esac
for library in "$package"/*.so; do
    paths=$(readelf -d "$library" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    if [ -n "$paths" ] && [ "$paths" != '$ORIGIN' ]; then
        echo "$(basename "$library") searches $paths for libraries; only \$ORIGIN belongs in a wheel" >&2
        exit 1
    fi
done

cd "$work"
# With the test library that fails one file's reads when a test asks (tests/fault/failing_file.c).
LD_PRELOAD="$root/build/release/tests/fault/libpcxfilter_failing_file.so" \
PCXHOST="$root/build/release/bin/pcxhost" "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
    --rootdir "$root/python/tests" "$root/python/tests"

# Once more over the sanitizer build's libraries, so that what Python hands them (hostile files,
# file objects, two threads) is checked for memory faults too; ASan must be the first library.
mkdir -p "$work/asan"
cp -r "$root/python/src/pcxfilter" "$work/asan/"
# libhostutil under its SONAME, as libpcxread and the module ask for it.
hostutil=$(readelf -d "$root/build/debug/bin/libpcxread.so" | sed -n 's/.*NEEDED.*\[\(libhostutil[^]]*\)\]/\1/p')
for library in libpcxread.so libpcxfilter.so "$hostutil"; do
    cp -L "$root/build/debug/bin/$library" "$work/asan/pcxfilter/"
done
echo "again over build/debug (AddressSanitizer, UndefinedBehaviorSanitizer)"
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 PYTHONPATH="$work/asan" \
PCXHOST="$root/build/release/bin/pcxhost" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    --rootdir "$root/python/tests" "$root/python/tests"
