#!/usr/bin/python3
"""The examples against pcxhost: examples/raw_host and examples/pcxread_to_ppm write every page
of each sample as RGB into one PPM stream; pcxhost convert writes the same samples as PNG files
(NAME.png, or NAME-N.png per page of several). Every page must have the same size and the same
RGB pixels. Usage: compare.py BUILD_DIR SAMPLES_DIR. Exit status 0 when all agree."""
import glob
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

def ppm_pages(data):
    """(width, height, rgb bytes) for each picture of a P6 stream of maxval 255."""
    pages = []
    while data:
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if header is None:
            raise ValueError("not a P6 picture of maxval 255: %r" % data[:20])
        width, height = int(header.group(1)), int(header.group(2))
        end = header.end() + 3 * width * height
        pages.append((width, height, data[header.end():end]))
        data = data[end:]
    return pages

def main():
    build, samples = sys.argv[1], sys.argv[2]
    binaries = os.path.join(build, "bin")
    files = sorted(f for f in glob.glob(os.path.join(samples, "*"))
                   if f.lower().endswith((".pcx", ".dcx", ".ami")))
    failures, compared = [], 0
    with tempfile.TemporaryDirectory(prefix="pcxfilter-examples-") as work:
        pngs = os.path.join(work, "png")
        subprocess.run([os.path.join(binaries, "pcxhost"), "convert", "-o", pngs] + files,
                       check=True, stdout=subprocess.DEVNULL)
        examples = [("raw_host", [os.path.join(binaries, "libpcxfilter.so")]), ("pcxread_to_ppm", [])]
        for name, leading in examples:
            for path in files:
                stem = os.path.splitext(os.path.basename(path))[0]
                out = os.path.join(work, "%s-%s.ppm" % (name, stem))
                run = subprocess.run([os.path.join(binaries, name), *leading, path, out],
                                     capture_output=True, text=True)
                if run.returncode != 0:
                    failures.append("%s %s: status %d: %s" % (name, stem, run.returncode, run.stderr.strip()))
                    continue
                with open(out, "rb") as f:
                    pages = ppm_pages(f.read())
                expected = [os.path.join(pngs, stem + ".png")] if len(pages) == 1 else \
                    [os.path.join(pngs, "%s-%d.png" % (stem, n + 1)) for n in range(len(pages))]
                for (width, height, pixels), png in zip(pages, expected):
                    compared += 1
                    if not os.path.exists(png):
                        failures.append("%s %s: pcxhost wrote no %s" % (name, stem, os.path.basename(png)))
                        continue
                    ours = Image.open(png).convert("RGB")
                    if ours.size != (width, height):
                        failures.append("%s %s: %d x %d, pcxhost's %s %d x %d" % (
                            name, stem, width, height, os.path.basename(png), *ours.size))
                    elif ours.tobytes() != pixels:
                        failures.append("%s %s: the pixels differ from pcxhost's %s" % (
                            name, stem, os.path.basename(png)))
        # A file of none of the formats: status 1 and one line saying so, from both.
        for name, leading in examples:
            run = subprocess.run([os.path.join(binaries, name), *leading, __file__,
                                  os.path.join(work, "not.ppm")], capture_output=True, text=True)
            if run.returncode != 1 or len(run.stderr.splitlines()) != 1:
                failures.append("%s on a text file: status %d, %r" % (name, run.returncode, run.stderr))
    for failure in failures:
        print("examples: " + failure)
    print("examples: %d pages of %d samples compared with pcxhost, %d failed" % (
        compared, len(files), len(failures)))
    return 1 if failures or compared == 0 else 0

if __name__ == "__main__":
    sys.exit(main())
