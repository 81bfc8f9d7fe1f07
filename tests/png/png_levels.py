#!/usr/bin/python3
"""pcxhost convert at every PNG level, every layout it writes, checked by Pillow pixel for pixel.

Usage: png_levels.py PCXHOST

The PCX files are written here from pixel arrays (a plain run-length encoder, independent of
the module and of Pillow), so the expected pixels are known without any decoder. pcxhost
converts each at --level fastest, default and best; Pillow reads every PNG back, and its RGBA
pixels must equal the arrays' colours. The sizes take in one pixel, one row, one column, an odd
width, and pages large enough for the encoder to cut them into several pieces. A DCX of three
layouts checks that every page of a container gets the level. Exit status 0 when all hold.
"""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

PCXHOST = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "pcxhost"
LEVELS = ["fastest", "default", "best"]
SIZES = [(1, 1), (61, 1), (1, 41), (37, 23)]


def value(x, y, i, modulo):
    """Smooth areas, flat blocks and noise, so filters and matches all take part."""
    if (y // 5) % 3 == 0:
        return (x * 2654435761 + y * 40503 + i * 977) % 65521 % modulo
    if (x // 16) % 2 == 0:
        return (x * 3 + y * 5 + i * 40) % modulo
    return (i * 7 + 3) % modulo


def rle(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 63 and data[i + run] == data[i]:
            run += 1
        if run > 1 or data[i] >= 0xC0:
            out += bytes([0xC0 | run, data[i]])
        else:
            out.append(data[i])
        i += run
    return bytes(out)


def pcx(w, h, bits, planes, rows, ega=None, trailing=None):
    """rows[y][plane] is that plane's bytes of line y, already packed."""
    bytes_per_line = (w * bits + 7) // 8
    bytes_per_line += bytes_per_line % 2
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, bits, 0, 0, w - 1, h - 1, 72, 72)
    header += bytes(ega or bytes(48))
    header += struct.pack("<BBHHHH", 0, planes, bytes_per_line, 1, 0, 0)
    header += bytes(128 - len(header))
    body = bytearray()
    for line in rows:
        for plane in line:
            body += rle(bytes(plane) + bytes(bytes_per_line - len(plane)))
    tail = b"\x0c" + bytes(trailing) if trailing is not None else b""
    return header + bytes(body) + tail


def pack_bits(bits_of_row):
    out = bytearray((len(bits_of_row) + 7) // 8)
    for x, bit in enumerate(bits_of_row):
        if bit:
            out[x // 8] |= 0x80 >> (x % 8)
    return out


def mono(w, h):
    bits = [[value(x, y, 0, 2) for x in range(w)] for y in range(h)]
    rows = [[pack_bits(r)] for r in bits]
    pixels = [(255, 255, 255, 255) if b else (0, 0, 0, 255) for r in bits for b in r]
    return pcx(w, h, 1, 1, rows), pixels


EGA_COLOURS = [((i * 37) % 256, (i * 91) % 256, (255 - i * 16) % 256) for i in range(16)]


def ega(w, h):
    index = [[value(x, y, 0, 16) for x in range(w)] for y in range(h)]
    rows = [[pack_bits([(i >> p) & 1 for i in r]) for p in range(4)] for r in index]
    palette = bytes(c for colour in EGA_COLOURS for c in colour)
    pixels = [EGA_COLOURS[i] + (255,) for r in index for i in r]
    return pcx(w, h, 1, 4, rows, ega=palette), pixels


COLOURS_256 = [((i * 73) % 256, (i * 151 + 7) % 256, (i * 29 + 100) % 256) for i in range(256)]


def palette8(w, h):
    index = [[value(x, y, 0, 256) for x in range(w)] for y in range(h)]
    rows = [[bytes(r)] for r in index]
    trailing = bytes(c for colour in COLOURS_256 for c in colour)
    pixels = [COLOURS_256[i] + (255,) for r in index for i in r]
    return pcx(w, h, 8, 1, rows, trailing=trailing), pixels


def rgb(w, h):
    planes = [[[value(x, y, c, 256) for x in range(w)] for c in range(3)] for y in range(h)]
    rows = [[bytes(p) for p in line] for line in planes]
    pixels = [(line[0][x], line[1][x], line[2][x], 255) for line in planes for x in range(w)]
    return pcx(w, h, 8, 3, rows), pixels


def rgba(w, h):
    planes = [[[value(x, y, c, 256) for x in range(w)] for c in range(4)] for y in range(h)]
    rows = [[bytes(p) for p in line] for line in planes]
    pixels = [tuple(line[c][x] for c in range(4)) for line in planes for x in range(w)]
    return pcx(w, h, 8, 4, rows), pixels


# Each layout with a size big enough for several of the encoder's 256 KiB pieces.
LAYOUTS = [("mono", mono, (2600, 900)), ("ega", ega, (1300, 500)),
           ("palette8", palette8, (800, 400)), ("rgb", rgb, (500, 300)),
           ("rgba", rgba, (400, 300))]


def png_pixels(path):
    with Image.open(path) as image:
        return image.size, list(image.convert("RGBA").getdata())


def convert(work, source, level, out):
    result = subprocess.run([PCXHOST, "convert", "--force", "--level", level, source, out],
                            cwd=work, capture_output=True, text=True)
    return result.returncode, result.stderr.strip()


def main():
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory(prefix="png-levels-") as work:
        for name, make, large in LAYOUTS:
            for w, h in SIZES + [large]:
                data, expected = make(w, h)
                source = os.path.join(work, "%s-%dx%d.pcx" % (name, w, h))
                with open(source, "wb") as f:
                    f.write(data)
                for level in LEVELS:
                    case = "%s %dx%d at %s" % (name, w, h, level)
                    out = os.path.join(work, "out.png")
                    status, message = convert(work, source, level, out)
                    if status != 0:
                        failures.append("%s: pcxhost failed: %s" % (case, message))
                        continue
                    size, got = png_pixels(out)
                    checked += 1
                    if size != (w, h):
                        failures.append("%s: Pillow reads %dx%d" % (case, size[0], size[1]))
                    elif got != expected:
                        at = next(i for i in range(len(got)) if got[i] != expected[i])
                        failures.append("%s: pixel (%d, %d) is %s, not %s" %
                                        (case, at % w, at // w, got[at], expected[at]))

        # A DCX of three layouts: every page at every level.
        pages = [mono(45, 7), ega(33, 9), rgb(20, 11)]
        offsets, blob = [], b""
        start = 4 + 4 * (len(pages) + 1)
        for data, _ in pages:
            offsets.append(start + len(blob))
            blob += data
        dcx = os.path.join(work, "pages.dcx")
        with open(dcx, "wb") as f:
            f.write(struct.pack("<I", 987654321) + b"".join(struct.pack("<I", o) for o in offsets)
                    + struct.pack("<I", 0) + blob)
        for level in LEVELS:
            status, message = convert(work, dcx, level, "page.png")
            if status != 0:
                failures.append("DCX at %s: pcxhost failed: %s" % (level, message))
                continue
            for number, (_, expected) in enumerate(pages, 1):
                checked += 1
                _, got = png_pixels(os.path.join(work, "page-%d.png" % number))
                if got != expected:
                    failures.append("DCX page %d at %s: the pixels differ" % (number, level))

    for failure in failures:
        print("FAIL " + failure)
    print("png levels: %d PNG files read back by Pillow, %d failures" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
