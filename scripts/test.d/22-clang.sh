#!/usr/bin/env bash
# The release preset once more with clang (gcc builds it above), the benchmarks too: every target
# built with the project's warnings as errors, and the tests run, in a tree of its own. The tests'
# and the benchmarks' C++ carry the product's warnings, as their compile flags show.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages clang libbenchmark-dev

jobs=$(nproc)
CC=clang CXX=clang++ cmake --preset release -B build/clang \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPCXFILTER_BUILD_BENCH=ON >/dev/null
cmake --build build/clang -j "$jobs"
for flags in build/clang/tests/cli/CMakeFiles/pcxhost_cli_tests.dir/flags.make \
             build/clang/bench/CMakeFiles/pcxfilter_bench.dir/flags.make; do
    for warning in -Wall -Wextra -Wpedantic -Wshadow -Werror; do
        grep -q -- "$warning" "$flags" || { echo "clang: $flags lacks $warning" >&2; exit 1; }
    done
done
ctest --test-dir build/clang -j "$jobs" --output-on-failure
