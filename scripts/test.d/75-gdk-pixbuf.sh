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
trap 'rm -rf "$files"' EXIT
/usr/bin/python3 adapters/gdk-pixbuf/tests/conformance_files.py "$files"

for preset in release debug; do
    echo "gdk-pixbuf loader, $preset"
    cmake --preset "$preset" -DPCXFILTER_BUILD_GDK_PIXBUF=ON >/dev/null
    cmake --build --preset "$preset" -j 4 --target pixbufloader_tests
    ctest --preset "$preset" -L gdk-pixbuf --no-tests=error
    PIXBUF_TEST_SETTINGS="build/$preset/adapters/gdk-pixbuf/pixbuf-test.env" PIXBUF_FILES_DIR="$files" \
        "build/$preset/bin/pixbufloader_tests" --gtest_filter=Files.MatchPcxhost --gtest_brief=1
done
