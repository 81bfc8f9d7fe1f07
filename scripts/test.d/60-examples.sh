#!/usr/bin/env bash
# The strict-C examples (examples/, built with the presets) run over the samples, their pictures
# compared page by page with pcxhost's, in the release and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages python3-pil

for build in build/release build/debug; do
    echo "examples with $build"
    /usr/bin/python3 tests/examples/compare.py "$build" samples
done
