#!/usr/bin/env bash
# The gdk-pixbuf loader as GTK programs meet it: built with the release and the sanitizer preset,
# its tests run against each build tree's own loader cache and MIME database, then every file of
# the conformance run loaded through gdk-pixbuf and compared with pcxhost's PNG. A build without
# the loader, or a run that finds no test, fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info libglib2.0-dev \
              netpbm imagemagick graphicsmagick python3-pil

files=$(mktemp -d)
stage=$(mktemp -d)
trap 'rm -rf "$files" "$stage"' EXIT
/usr/bin/python3 adapters/gdk-pixbuf/tests/conformance_files.py "$files"

for preset in release debug; do
    echo "gdk-pixbuf loader, $preset"
    cmake --preset "$preset" -DPCXFILTER_BUILD_GDK_PIXBUF=ON >/dev/null
    cmake --build --preset "$preset" -j 4 --target pixbufloader_tests
    ctest --preset "$preset" -L gdk-pixbuf --no-tests=error
    PIXBUF_TEST_SETTINGS="build/$preset/adapters/gdk-pixbuf/pixbuf-test.env" PIXBUF_FILES_DIR="$files" \
        "build/$preset/bin/pixbufloader_tests" --gtest_filter=Files.MatchPcxhost --gtest_brief=1
done

# The installed layout, staged as a package build stages it: the loader where Debian's gdk-pixbuf
# looks, the MIME file and the thumbnailer entry; a staged install leaves the system's cache be.
DESTDIR="$stage" cmake --install build/release --component pixbufloader --prefix /usr >/dev/null
moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
for installed in "$moduledir/libpixbufloader-pcxfilter.so" /usr/share/mime/packages/pcxfilter.xml \
                 /usr/share/thumbnailers/pcxfilter.thumbnailer; do
    if [ ! -f "$stage$installed" ]; then
        echo "the loader's install lacks $installed" >&2
        exit 1
    fi
done
echo "gdk-pixbuf loader installs into $moduledir"
