#!/usr/bin/env bash
# The API reference of the public headers, with the host guide as its first page: Doxygen's
# warnings are errors, so a public symbol without its comment fails here.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages doxygen

cmake --preset release >/dev/null     # doxygen may be new: the docs target looks for it here
cmake --build --preset release --target docs
echo "docs: API reference in build/release/docs/html ($(ls build/release/docs/html/*.html | wc -l) pages)"
