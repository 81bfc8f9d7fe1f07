#!/usr/bin/env bash
# The fuzz targets (the fuzz preset: clang, libFuzzer, ASan and UBSan): replay the seed corpora
# and fuzz/regressions through each, then fuzz every target side by side for a short time box.
# Anything found is left in build/fuzz/found/TARGET as crash-*, leak-* or timeout-* files, to
# be fixed and copied into fuzz/regressions/TARGET.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages clang libclang-rt-14-dev

seconds=${PCXFILTER_FUZZ_SECONDS:-40}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 4
ctest --preset fuzz
bash scripts/fuzz "$seconds"
