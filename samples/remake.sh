#!/usr/bin/env bash
# Remakes every file of samples/: the fixture-made ones with pcxhost_make_samples (from
# tests/host/make_samples.cpp), the rest with independent encoders from Debian's packages
# (netpbm's ppmtopcx, ImageMagick) from pictures drawn below, and contact-sheet.png, every sample
# as pcxhost converts it. See README.md beside this file.
# Usage: samples/remake.sh [BUILD_DIR]   (default build/release, built with its tests)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
"$build/bin/pcxhost_make_samples" "$here"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp" <<'PY'
import math, sys
out = sys.argv[1]
W, H = 91, 57
def disc(x, y, r):
    return math.hypot(x + 0.5 - W / 2, y + 0.5 - H / 2) < r
# flag.ppm: six bands and a white disc (7 colours)
bands = [(200, 0, 0), (255, 140, 0), (255, 230, 0), (0, 150, 60), (0, 80, 200), (120, 0, 140)]
flag = bytearray()
for y in range(H):
    for x in range(W):
        flag += bytes((255, 255, 255) if disc(x, y, H / 5) else bands[y * 6 // H])
open(out + "/flag.ppm", "wb").write(b"P6 %d %d 255\n" % (W, H) + flag)
# waves.ppm: red across, blue down, green in waves
waves = bytearray()
for y in range(H):
    for x in range(W):
        waves += bytes((x * 255 // (W - 1), 128 + int(100 * math.sin(x / 9) * math.cos(y / 7)),
                        y * 255 // (H - 1)))
open(out + "/waves.ppm", "wb").write(b"P6 %d %d 255\n" % (W, H) + waves)
# checks.pbm: a checkerboard, inverted inside a disc (1 is black in PBM)
rows = ["".join("1" if ((x // 8 + y // 8) % 2 == 0) != disc(x, y, H / 3) else "0"
                for x in range(W)) for y in range(H)]
open(out + "/checks.pbm", "w").write("P1 %d %d\n" % (W, H) + "\n".join(rows) + "\n")
PY

magick=$(command -v convert-im6.q16 || command -v convert)
ppmtopcx "$tmp/checks.pbm" >"$here/netpbm-checks-mono.pcx" 2>/dev/null
ppmtopcx -planes 4 "$tmp/flag.ppm" >"$here/netpbm-flag-16.pcx" 2>/dev/null
ppmtopcx -24bit "$tmp/waves.ppm" >"$here/netpbm-waves-24.pcx" 2>/dev/null
"$magick" "$tmp/waves.ppm" -colors 256 -type palette "$here/magick-waves-256.pcx"
# The contact sheet the README shows: every sample as pcxhost converts it.
"$build/bin/pcxhost" convert -o "$tmp/png" "$here"/*.pcx "$here"/*.dcx "$here"/*.ami >/dev/null
montage=$(command -v montage-im6.q16 || command -v montage)
"$montage" -label '%t' "$tmp"/png/*.png -tile 5x -geometry 192x128+6+6 -filter point \
    -background white "$here/contact-sheet.png"
echo "samples remade in $here"
