#!/usr/bin/python3
"""Conformance of pcxhost (and so of the module) against independent PCX encoders and decoders.

Usage: conformance.py PCXHOST

Every encoder in ENCODINGS writes a PCX file of a known picture, at an odd and an even width.
pcxhost converts it to PNG; Pillow, ImageMagick, GraphicsMagick and netpbm's pcxtoppm decode
the same file; the pixels are compared as RGB. Where the module's defined behaviour differs
from the peers (RULES), the expected pixels follow the module's rule, and the case says so.
Where a peer decodes a layout wrongly, PEER_FAULTS names it and the reason (README.md beside
this file); such a peer is left out of that comparison, and the run checks that it still
differs, so the note cannot go stale unseen. Exit status 0 when every case holds.
"""
import io
import math
import os
import shutil
import json
import subprocess
import sys
import tempfile

from PIL import Image

PCXHOST = sys.argv[1] if len(sys.argv) > 1 else "pcxhost"
MAGICK = shutil.which("convert-im6.q16") or "/usr/bin/convert"
SIZES = [(37, 23), (40, 24)]       # an odd and an even width

# ---- Pictures (RGB tuples by position); each uses as few colours as its layouts need --------

def bands8(x, y, w, h):
    colours = [(200, 0, 0), (255, 140, 0), (255, 230, 0), (0, 150, 60),
               (0, 80, 200), (120, 0, 140), (255, 255, 255), (0, 0, 0)]
    return colours[(x * 3 // w + y * 3 // h) % 8]

def diagonal16(x, y, w, h):
    return ((x + y) % 16 * 16, 255 - (x + y) % 16 * 16, (x + y) % 16 * 37 % 256)

def four(x, y, w, h):
    return [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)][(x // 3 + y) % 4]

def black_white(x, y, w, h):
    return (255, 255, 255) if math.hypot(x - w / 2, y - h / 2) < h / 3 or (x + y) % 5 == 0 else (0, 0, 0)

def red_blue(x, y, w, h):
    return (220, 0, 0) if (x // 4 + y // 4) % 2 else (0, 0, 180)

def smooth(x, y, w, h):
    return (x * 255 // (w - 1), y * 255 // (h - 1), (x * 7 + y * 3) % 256)

def gray_ramp(x, y, w, h):
    v = (x * 255 // (w - 1) + y * 3) % 256
    return (v, v, v)

PICTURES = {"bands8": bands8, "diagonal16": diagonal16, "four": four, "black_white": black_white,
            "red_blue": red_blue, "smooth": smooth, "gray_ramp": gray_ramp}

def draw(name, w, h):
    img = Image.new("RGB", (w, h))
    img.putdata([PICTURES[name](x, y, w, h) for y in range(h) for x in range(w)])
    return img

# ---- Encoders ---------------------------------------------------------------------------------

def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)

def netpbm(*options):
    def encode(src, dst, mode):
        pnm = dst + (".pbm" if mode == "1" else ".ppm")
        (src.convert("1") if mode == "1" else src).save(pnm)
        with open(dst, "wb") as out:
            subprocess.run(["ppmtopcx", *options, pnm], check=True, stdout=out, stderr=subprocess.DEVNULL)
    return encode

def magick(tool, *options):
    def encode(src, dst, mode):
        ppm = dst + ".ppm"
        src.save(ppm)
        run([*tool, ppm, *options, dst])
    return encode

def pillow(mode):
    def encode(src, dst, _):
        img = src.convert("1", dither=Image.NONE) if mode == "1" else src.convert(mode)
        if mode == "P":
            img = src.quantize(colors=256, dither=Image.NONE)
        img.save(dst, format="PCX")
    return encode

IM = [MAGICK]
GM = ["gm", "convert"]

# The module's rules where they differ from a plain reading of the file. Each maps the colours
# the peers show (through the file's header colour map) to what the module delivers.
EIGHT = [(255 * (i >> 2 & 1), 255 * (i >> 1 & 1), 255 * (i & 1)) for i in range(8)]

# A peer colour found in the colour map gives its index; one that is not there (the peer did
# not use the map) is taken as it is.
def rule_eight_colours(peer_rgb, colormap):
    """1 bit in 3 planes: the module's built-in eight colours (index bit 2 red, 1 green, 0 blue),
    whatever the header's colour map holds."""
    return [EIGHT[colormap.index(p)] if p in colormap[:8] else p for p in peer_rgb]

def rule_mono(peer_rgb, colormap):
    """1 bit in 1 plane is mono: a set bit is white, a clear one black, whatever the header's
    colour map holds."""
    return [((255, 255, 255) if colormap.index(p) == 1 else (0, 0, 0)) if p in colormap[:2] else p
            for p in peer_rgb]

RULES = {"eight colours": rule_eight_colours, "mono": rule_mono}

# name, encoder, picture, how the encoder gets it ("1" bilevel, else RGB), rule or None,
# whether the encoding is lossless (then the source picture itself is the reference too).
ENCODINGS = [
    ("netpbm 1 bit, black and white", netpbm(), "black_white", "1", None, True),
    ("netpbm 1 bit, red and blue colour map", netpbm("-planes", "1"), "red_blue", "RGB", "mono", False),
    ("netpbm 1 bit in 2 planes", netpbm("-planes", "2"), "four", "RGB", None, True),
    ("netpbm 1 bit in 3 planes", netpbm("-planes", "3"), "bands8", "RGB", "eight colours", False),
    ("netpbm 1 bit in 4 planes", netpbm("-planes", "4"), "diagonal16", "RGB", None, True),
    ("netpbm 2 bits in 1 plane", netpbm("-packed"), "four", "RGB", None, True),
    ("netpbm 4 bits in 1 plane", netpbm("-packed"), "diagonal16", "RGB", None, True),
    ("netpbm 8 bits, trailing palette", netpbm("-8bit"), "diagonal16", "RGB", None, True),
    ("netpbm 8 bits in 3 planes", netpbm("-24bit"), "smooth", "RGB", None, True),
    ("ImageMagick 8 bits, trailing palette", magick(IM, "-type", "palette"), "bands8", "RGB", None, True),
    ("ImageMagick 8 bits in 3 planes", magick(IM, "-type", "truecolor"), "smooth", "RGB", None, True),
    ("ImageMagick gray", magick(IM, "-type", "grayscale"), "gray_ramp", "RGB", None, True),
    ("GraphicsMagick 8 bits, trailing palette", magick(GM, "-type", "palette"), "bands8", "RGB", None, True),
    ("GraphicsMagick 8 bits in 3 planes", magick(GM, "-type", "truecolor"), "smooth", "RGB", None, True),
    ("GraphicsMagick 1 bit", magick(GM, "-type", "bilevel"), "black_white", "RGB", None, True),
    ("GraphicsMagick gray", magick(GM, "-type", "grayscale"), "gray_ramp", "RGB", None, True),
    ("Pillow 1 bit", pillow("1"), "black_white", "RGB", None, True),
    ("Pillow gray", pillow("L"), "gray_ramp", "RGB", None, True),
    ("Pillow palette", pillow("P"), "bands8", "RGB", None, True),
    ("Pillow RGB", pillow("RGB"), "smooth", "RGB", None, True),
]

# ---- Decoders ---------------------------------------------------------------------------------

# Each gives the pixels as RGB tuples, or None when the peer refuses the file.
def decode_pillow(path):
    try:
        return list(Image.open(path).convert("RGB").getdata())
    except OSError:
        return None

def decode_ppm_from(args):
    def decode(path):
        result = subprocess.run([*args(path)], capture_output=True)
        if result.returncode != 0 or not result.stdout:
            return None
        return list(Image.open(io.BytesIO(result.stdout)).convert("RGB").getdata())
    return decode

PEERS = {
    "Pillow": decode_pillow,
    "ImageMagick": decode_ppm_from(lambda p: [MAGICK, p, "ppm:-"]),
    "GraphicsMagick": decode_ppm_from(lambda p: ["gm", "convert", p, "ppm:-"]),
    "pcxtoppm": decode_ppm_from(lambda p: ["pcxtoppm", p]),
}

# Peers that decode a layout against the format, and why (see README.md). Keyed by
# (peer, encoding name); the odd and the even width alike.
IM_MONO = "ImageMagick 6 shows set bits black, against the header's colour map (entry 1 white)"
IM_PLANES = "ImageMagick 6 turns most pixels of 1-bit planar images black"
IM_NIBBLE = "ImageMagick 6 cuts the header's colour map to 4 bits per component"
PEER_FAULTS = {
    ("ImageMagick", "netpbm 1 bit, black and white"): IM_MONO,
    ("ImageMagick", "netpbm 1 bit, red and blue colour map"): IM_MONO,
    ("ImageMagick", "GraphicsMagick 1 bit"): IM_MONO,
    ("ImageMagick", "Pillow 1 bit"): IM_MONO,
    ("ImageMagick", "netpbm 1 bit in 3 planes"): IM_PLANES,
    ("ImageMagick", "netpbm 1 bit in 4 planes"): IM_PLANES,
    ("ImageMagick", "netpbm 4 bits in 1 plane"): IM_NIBBLE,
}

# Peers that do not read a layout at all; known, and harmless to the comparison.
PEER_REFUSALS = {
    ("Pillow", "netpbm 1 bit in 3 planes"),
    ("Pillow", "netpbm 2 bits in 1 plane"),
    ("Pillow", "netpbm 4 bits in 1 plane"),
}

# Files an encoder writes in a layout the module delivers no lines for: pcxhost must fail them
# with this message (after "pcxhost: FILE: ") and a nonzero status. None at present: the one
# such layout the encoders here write, 8 bits in 4 planes, pcxhost asks for as RGBA.
EXPECTED_FAILURES = []

# Pictures with alpha, which ImageMagick writes as 8 bits in 4 planes. Asked for (pcxhost trace
# --rgba sets DeliverRgbaOption), the module hands them over as R, G, B, A lines; the trace shows
# each line's first 16 bytes, so the narrow sizes are compared whole and the wide one by the first
# four pixels of every row. Unasked, the same file keeps its 32-bit palette header and no lines.
# pcxhost convert asks for RGBA itself: its PNG is compared whole with the same peers.
RGBA_SIZES = [(3, 5), (4, 6), (37, 23)]

def rgba_picture(w, h):
    img = Image.new("RGBA", (w, h))
    img.putdata([(x * 255 // (w - 1), y * 255 // (h - 1), (x * 7 + y * 3) % 256,
                  (x * 97 + y * 41) % 256) for y in range(h) for x in range(w)])
    return img

def traced_rows(path, *options):
    """The BitmapHeader line and the bytes each SoScanLine line shows, from pcxhost trace."""
    result = subprocess.run([PCXHOST, "trace", *options, path], capture_output=True, text=True)
    header = [line for line in result.stdout.splitlines() if line.startswith("SoBitmapHeader(")]
    rows = []
    for line in result.stdout.splitlines():
        if line.startswith("SoScanLine("):
            shown = line[line.index(":") + 1:].split(":", 1)
            rows.append(bytes.fromhex(shown[1].replace("...", "").rstrip(")")) if len(shown) > 1 else b"")
    return header, rows

def check_rgba(work, failures):
    checked = 0
    for w, h in RGBA_SIZES:
        label = "ImageMagick RGBA, %d x %d" % (w, h)
        png = os.path.join(work, "rgba-%dx%d.png" % (w, h))
        path = png[:-4] + ".pcx"
        rgba_picture(w, h).save(png)
        run([MAGICK, png, path])
        header, rows = traced_rows(path, "--rgba")
        if header != ["SoBitmapHeader(StructSize 52, ImageFlags ImageRgb, ImageWidth %d, ImageHeight %d, "
                      "SliceWidth %d, SliceRows 1, PixelBits 32, SliceCount 1)" % (w, h, w)]:
            failures.append("%s: the header with --rgba is %r" % (label, header))
        peers = {"ImageMagick": run([MAGICK, path, "rgba:-"]).stdout,
                 "GraphicsMagick": run(["gm", "convert", path, "rgba:-"]).stdout}
        for peer, pixels in peers.items():
            checked += 1
            expected = [pixels[4 * w * y:4 * w * (y + 1)][:16] for y in range(h)]
            if rows != expected:
                diff = next((y for y, (a, b) in enumerate(zip(rows, expected)) if a != b), len(rows))
                failures.append("%s: the traced RGBA rows differ from %s at row %d: %s vs %s" % (
                    label, peer, diff + 1, rows[diff].hex() if diff < len(rows) else "none",
                    expected[diff].hex() if diff < len(expected) else "none"))
        converted = path[:-4] + "-ours.png"
        run([PCXHOST, "convert", path, converted])
        ours = Image.open(converted)
        for peer, pixels in peers.items():
            checked += 1
            if ours.mode != "RGBA" or ours.tobytes() != pixels:
                failures.append("%s: pcxhost convert gives %s pixels unlike %s's RGBA" % (label, ours.mode, peer))
        checked += 1
        header, rows = traced_rows(path)
        if rows or not header or "ImageFlags ImagePalette" not in header[0] or "PixelBits 32" not in header[0]:
            failures.append("%s: without --rgba, %r and %d scan lines" % (label, header, len(rows)))
    return checked

# ---- The run ----------------------------------------------------------------------------------

def colormap_of(path):
    with open(path, "rb") as f:
        header = f.read(64)
    return [tuple(header[16 + 3 * i:19 + 3 * i]) for i in range(16)]

def first_difference(a, b, w):
    for i, (p, q) in enumerate(zip(a, b)):
        if p != q:
            return "first difference at (%d, %d): %s vs %s" % (i % w, i // w, p, q)
    return "sizes differ"

def main():
    work = tempfile.mkdtemp(prefix="pcxhost-conformance-")
    failures = []
    checked = 0
    try:
        files = []
        for index, (name, encode, picture, mode, rule, lossless) in enumerate(ENCODINGS):
            for w, h in SIZES:
                path = os.path.join(work, "case%02d-%dx%d.pcx" % (index, w, h))
                src = draw(picture, w, h)
                encode(src, path, mode)
                files.append((name, rule, lossless, src, path, w, h))
        out = os.path.join(work, "png")
        subprocess.run([PCXHOST, "convert", "-j", "2", "-o", out] + [f[4] for f in files], check=True,
                       stdout=subprocess.DEVNULL)
        # Every encoder's file is valid, warnings allowed (they write odd line lengths and sizes
        # for resolutions), and a PCX of its version's registry identifier.
        checks = json.loads(subprocess.run([PCXHOST, "check", "--json", "-j", "2"] + [f[4] for f in files],
                                           capture_output=True, text=True).stdout)
        for (name, _, _, _, path, w, h), report in zip(files, checks):
            checked += 1
            if report["verdict"] not in ("valid", "valid-with-warnings") or report["format"] != "PCX":
                failures.append("%s, %d x %d: pcxhost check says %s: %s" % (
                    name, w, h, report["verdict"], "; ".join(f["message"] for f in report["findings"])))
        for name, rule, lossless, src, path, w, h in files:
            label = "%s, %d x %d" % (name, w, h)
            ours_img = Image.open(os.path.join(out, os.path.basename(path)[:-4] + ".png"))
            ours = list(ours_img.convert("RGB").getdata())
            decoded = {peer: decode(path) for peer, decode in PEERS.items()}
            refused = [peer for peer, pixels in decoded.items() if pixels is None]
            decoded = {peer: pixels for peer, pixels in decoded.items() if pixels is not None}
            for peer in refused:
                if (peer, name) not in PEER_REFUSALS:
                    failures.append("%s: %s refuses the file" % (label, peer))
            references = {}
            for peer, pixels in decoded.items():
                fault = PEER_FAULTS.get((peer, name))
                if fault is not None:
                    if pixels == ours:
                        failures.append("%s: %s now agrees; drop its note (%s)" % (label, peer, fault))
                    continue
                references[peer] = RULES[rule](pixels, colormap_of(path)) if rule else pixels
            if os.environ.get("CONFORMANCE_MATRIX"):
                src_px = list(src.convert("RGB").getdata())
                print("%-55s %s" % (label, " ".join("%s=%s%s" % (p, "ours" if d == ours else "-",
                      "/src" if d == src_px else "") for p, d in decoded.items())))
            if rule and all(pixels == ours for pixels in decoded.values()):
                failures.append("%s: every peer shows the %s rule; the case is wrong" % (label, rule))
            if lossless and not rule:
                references["source picture"] = list(src.convert("RGB").getdata())
            for ref_name, expected in references.items():
                checked += 1
                if expected != ours:
                    failures.append("%s: pcxhost differs from %s%s: %s" % (
                        label, ref_name, " (under the %s rule)" % rule if rule else "",
                        first_difference(ours, expected, w)))
        for name, encode, picture, message in EXPECTED_FAILURES:
            path = os.path.join(work, "refused.pcx")
            encode(draw(picture, *SIZES[0]), path, "RGB")
            result = subprocess.run([PCXHOST, "convert", path, path + ".png"], capture_output=True, text=True)
            checked += 1
            if result.returncode != 1 or result.stderr != "pcxhost: %s: %s\n" % (path, message):
                failures.append("%s: expected status 1 and %r, got %d and %r" % (
                    name, message, result.returncode, result.stderr))
        checked += check_rgba(work, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("conformance: " + failure)
    print("conformance: %d comparisons over %d files, %d failed" % (
        checked, len(ENCODINGS) * len(SIZES) + len(EXPECTED_FAILURES) + len(RGBA_SIZES), len(failures)))
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
