"""What the tests share: the files to read (the committed samples, the conformance run's
encoder-made files, an ImageMagick RGBA file) and pcxhost's PNG of every page of each, which
is the reference every decoding here must equal."""
import importlib.util
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
PCXHOST = os.environ.get("PCXHOST", str(ROOT / "build" / "release" / "bin" / "pcxhost"))
SAMPLES = sorted(p for p in (ROOT / "samples").iterdir() if p.suffix in (".pcx", ".dcx", ".ami"))


def conformance_module():
    spec = importlib.util.spec_from_file_location(
        "conformance", ROOT / "tests" / "conformance" / "conformance.py")
    module = importlib.util.module_from_spec(spec)
    argv, sys.argv = sys.argv, [sys.argv[0]]     # it reads pcxhost's path from argv
    try:
        spec.loader.exec_module(module)
    finally:
        sys.argv = argv
    return module


def encoder_files(directory):
    """The conformance run's files: each encoder's picture at an odd and an even width, and its
    pictures with alpha, which ImageMagick writes as 8 bits in 4 planes."""
    conformance = conformance_module()
    files = []
    for index, (name, encode, picture, mode, *_) in enumerate(conformance.ENCODINGS):
        for w, h in conformance.SIZES:
            path = directory / ("case%02d-%dx%d.pcx" % (index, w, h))
            encode(conformance.draw(picture, w, h), str(path), mode)
            files.append(path)
    for w, h in conformance.RGBA_SIZES:
        path = directory / ("rgba-%dx%d.pcx" % (w, h))
        conformance.rgba_picture(w, h).save(path.with_suffix(".png"))
        subprocess.run([conformance.MAGICK, str(path.with_suffix(".png")), str(path)], check=True,
                       capture_output=True)
        files.append(path)
    return files


class Reference:
    """pcxhost's view of one file: its pages' facts (info --json) and PNGs (convert)."""

    def __init__(self, path, info, pngs):
        self.path = path
        self.info = info
        self.pngs = pngs

    def image(self, page):
        with Image.open(self.pngs[page]) as png:
            png.load()
            return png

    def __repr__(self):
        return self.path.name


@pytest.fixture(scope="session")
def references(tmp_path_factory):
    """Every file with pcxhost's reference."""
    work = tmp_path_factory.mktemp("files")
    files = SAMPLES + encoder_files(work)
    out = work / "png"
    subprocess.run([PCXHOST, "convert", "-j", "4", "-o", str(out)] + [str(f) for f in files],
                   check=True, stdout=subprocess.DEVNULL)
    infos = json.loads(subprocess.run([PCXHOST, "info", "--json"] + [str(f) for f in files],
                                      check=True, capture_output=True, text=True).stdout)
    result = []
    for path, info in zip(files, infos):
        pages = info["pages"]
        names = [path.stem + ".png"] if len(pages) == 1 else [
            "%s-%d.png" % (path.stem, n + 1) for n in range(len(pages))]
        result.append(Reference(path, info, [out / name for name in names]))
    return result
