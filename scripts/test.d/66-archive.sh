#!/usr/bin/env bash
# pcxhost's TIFF and PDF files read back by libtiff, Pillow, poppler, mupdf and qpdf
# (tests/archive/archive_peers.py) with the release and the sanitizer builds, and with the
# release build the OCR round trip through tesseract and ocrmypdf.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
need_packages python3-pil libtiff-tools qpdf poppler-utils mupdf-tools imagemagick netpbm \
    graphicsmagick fonts-dejavu-core tesseract-ocr tesseract-ocr-eng ocrmypdf

echo "TIFF and PDF with build/release, and OCR"
/usr/bin/python3 tests/archive/archive_peers.py build/release/bin/pcxhost --ocr
echo "TIFF and PDF with build/debug"
/usr/bin/python3 tests/archive/archive_peers.py build/debug/bin/pcxhost
