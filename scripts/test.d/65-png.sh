#!/usr/bin/env bash
# pcxhost's PNG files at every level, read back by Pillow pixel for pixel (tests/png/png_levels.py),
# with the release and the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages python3-pil

for build in build/release build/debug; do
    echo "PNG levels with $build"
    /usr/bin/python3 tests/png/png_levels.py "$build/bin/pcxhost"
done
