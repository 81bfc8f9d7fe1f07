#!/usr/bin/env bash
# The concurrency test under ThreadSanitizer (the tsan preset builds only it and the module).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j 4
ctest --preset tsan
