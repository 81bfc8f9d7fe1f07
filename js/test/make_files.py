#!/usr/bin/python3
"""Writes the files the package's tests read, from the Python tests' own sets so that every
front end meets the same ones: the conformance run's encoder-made files (conformance/) and the
hostile set, built bad files and seeded mutations of every sample (hostile/, with index.json
naming each); and a DCX file of many pages, each unlike the others (many-pages.dcx), for the
viewer. Usage: make_files.py DIRECTORY"""
import json
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python" / "tests"))

import conftest             # noqa: E402  (the Python tests' directory, put on the path above)
import fixtures             # noqa: E402
import test_hostile         # noqa: E402

MUTATIONS_PER_SAMPLE = 150  # as many as the Python package's hostile test reads
MANY_PAGES = 240


def many_pages():
    """A DCX file of MANY_PAGES 8-bit pages of 120 x 90 with a palette of their own: page n
    has a band at a height of its own and its colours shifted by n, so no two are alike."""
    width, height = 120, 90
    palette = bytes(c for i in range(256) for c in (i, (i * 7) % 256, 255 - i))
    pages = []
    for n in range(MANY_PAGES):
        lines = [bytes(255 if abs(y - n % height) < 3 else (x + 2 * y + 5 * n) % 200 for x in range(width))
                 for y in range(height)]
        pages.append(fixtures.pcx(width=width, height=height, lines=lines, trailing=palette))
    return fixtures.dcx(*pages)


def main():
    out = Path(sys.argv[1])
    (out / "conformance").mkdir(parents=True, exist_ok=True)
    (out / "hostile").mkdir(parents=True, exist_ok=True)
    conftest.encoder_files(out / "conformance")
    for other in (out / "conformance").iterdir():      # the encoders' own inputs
        if other.suffix != ".pcx":
            other.unlink()
    cases = list(test_hostile.BUILT.items())
    for path in conftest.SAMPLES:
        cases += [("%s, mutation %d" % (path.name, n), damaged) for n, damaged in
                  enumerate(test_hostile.mutations(path.read_bytes(), MUTATIONS_PER_SAMPLE, path.name))]
    index = []
    for number, (name, data) in enumerate(cases):
        file = "%04d.bin" % number
        (out / "hostile" / file).write_bytes(data)
        index.append({"name": name, "file": file})
    (out / "hostile" / "index.json").write_text(json.dumps(index, indent=0))
    (out / "many-pages.dcx").write_bytes(many_pages())


if __name__ == "__main__":
    main()
