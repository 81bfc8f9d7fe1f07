#!/usr/bin/env bash
# The reference host against the world: conformance with independent encoders and decoders
# (tests/conformance), run with the release and the sanitizer builds of pcxhost; and the
# committed samples still equal what their generator makes.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages netpbm imagemagick graphicsmagick python3-pil

for build in build/release build/debug; do
    echo "conformance with $build"
    /usr/bin/python3 tests/conformance/conformance.py "$build/bin/pcxhost"
done

fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
build/release/bin/pcxhost_make_samples "$fresh"
for made in "$fresh"/*; do
    if ! cmp -s "$made" "samples/$(basename "$made")"; then
        echo "samples/$(basename "$made") differs from what tests/host/make_samples.cpp makes;" \
             "run samples/remake.sh" >&2
        exit 1
    fi
done
echo "samples match their generator"
