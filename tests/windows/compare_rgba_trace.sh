#!/bin/sh
# compare_rgba_trace.sh LINUX_PCXHOST WINDOWS_PCXHOST OUT EMULATOR...: ImageMagick writes pictures
# with alpha as PCX (8 bits in 4 planes); pcxhost trace --rgba over them with both builds (the
# Windows one through EMULATOR, i.e. Wine) must print the same So lines, so pcxhost.exe's option
# reaches pcxfilter.dll through hostutil.dll. The Linux trace is checked against ImageMagick's
# and GraphicsMagick's decoding by tests/conformance. Exits 77 (skipped) without a Linux build or
# without ImageMagick.
set -eu
linux=$1 windows=$2 out=$3
shift 3
[ -x "$linux" ] || { echo "skipped: no Linux pcxhost at $linux (build the release preset)"; exit 77; }
magick=$(command -v convert-im6.q16 || true)
[ -n "$magick" ] || { echo "skipped: no ImageMagick (convert-im6.q16)"; exit 77; }

rm -rf "$out"
mkdir -p "$out"
cd "$out"
# Half-transparent shapes over a clear ground: alpha 0, in between and 255 in every row.
"$magick" -size 4x6 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'rectangle 0,0 1,5' \
    -fill 'rgba(0,128,255,1)' -draw 'point 3,2' narrow.png
"$magick" -size 37x23 gradient:'rgba(255,255,0,1)-rgba(0,0,255,0.2)' \
    -fill 'rgba(0,200,0,0.7)' -draw 'circle 18,11 18,4' wide.png

status=0
for picture in narrow wide; do
    "$magick" "$picture.png" "$picture.pcx"
    # Only the So lines: the stream lines may differ in what the platform's file calls say.
    "$linux" trace --rgba "$picture.pcx" 2>/dev/null | grep '^So' >"$picture-linux.trace" || true
    "$@" "$windows" trace --rgba "$picture.pcx" 2>/dev/null | tr -d '\r' | grep '^So' \
        >"$picture-windows.trace" || true
    if ! grep -q 'ImageFlags ImageRgb.*PixelBits 32' "$picture-linux.trace"; then
        echo "$picture.pcx: the Linux trace announces no RGBA section"
        status=1
    elif ! diff -u "$picture-linux.trace" "$picture-windows.trace"; then
        echo "$picture.pcx: pcxhost trace --rgba differs (- Linux, + Windows)"
        status=1
    fi
done
[ $status -eq 0 ] || exit 1
echo "RGBA traces of 2 files identical, $(cat ./*-linux.trace | grep -c '^SoScanLine') scan lines"
