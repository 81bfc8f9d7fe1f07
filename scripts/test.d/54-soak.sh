#!/usr/bin/env bash
# A short soak of pcxhost convert -o DIR -j 4 over 1000 and then 4000 generated files (the
# release build, whose memory figures are its own, not a sanitizer's); scripts/fuzz --soak
# runs a long one.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages python3 time
/usr/bin/python3 tests/soak/soak.py build/release/bin/pcxhost samples "${PCXFILTER_SOAK_FILES:-1000}" 4
