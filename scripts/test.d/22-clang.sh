#!/usr/bin/env bash
# The release preset once more with clang (gcc builds it above): every target built with the
# project's warnings as errors, and its tests run, in a tree of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages clang

jobs=$(nproc)
CC=clang CXX=clang++ cmake --preset release -B build/clang \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/clang -j "$jobs"
ctest --test-dir build/clang -j "$jobs" --output-on-failure
