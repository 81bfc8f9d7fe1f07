"""Bad and hostile files: built ones that each break one rule, and seeded mutations of every
sample. Each is read whole, in every form and through Pillow, in a child interpreter, so that a
crash fails the test instead of ending the run; every failure must be an exception with a
reason, and every success a buffer of the size the page states."""
import json
import random
import struct
import subprocess
import sys

import fixtures
from conftest import SAMPLES

DCX_MAGIC = struct.pack("<I", 987654321)

BUILT = {
    "empty": b"",
    "the first byte only": b"\x0a",
    "header cut at 70 bytes": fixtures.pcx()[:70],
    "header and no lines": fixtures.pcx(width=8, height=4, lines=[b""]),
    "five planes": fixtures.pcx(planes=5),
    "no planes, gray": fixtures.pcx(planes=0, palette_info=2),
    "zero bytes per line": fixtures.pcx(bytes_per_line=0, lines=[b"\x01"]),
    "negative bytes per line": fixtures.pcx(bytes_per_line=-2, lines=[b"\x01"]),
    "fewer bytes per line than the width needs": fixtures.pcx(width=64, bytes_per_line=2),
    "negative width": fixtures.pcx(width=-3, bytes_per_line=2, lines=[b"\x01\x02"]),
    "zero height": fixtures.pcx(height=0, lines=[]),
    "the widest line": fixtures.pcx(width=32767, height=1, bits=1),
    "runs past the line end": fixtures.pcx(width=8, height=3, lines=[b""]) + b"\xff\x11" * 4,
    "3 bits a pixel": fixtures.pcx(bits=3),
    "2 bits in 4 planes": fixtures.pcx(bits=2, planes=4),
    "8 bits in 4 planes": fixtures.pcx(width=3, height=2, planes=4),
    "palette marker, then too little": fixtures.pcx() + b"\x0c" + bytes(10),
    "DCX page past the end": DCX_MAGIC + struct.pack("<II", 10 ** 6, 0),
    "DCX page inside its table": DCX_MAGIC + struct.pack("<II", 4, 0) + fixtures.pcx(),
    "DCX without pages": DCX_MAGIC + struct.pack("<I", 0),
    "DCX table without end": DCX_MAGIC + struct.pack("<I", 8) * 2000,
    "DCX table cut": DCX_MAGIC + b"\x08\x00",
    "Ami Pro Snapshot of no width": fixtures.ami(width=0, lines=[b"", b""]),
    "Ami Pro Snapshot claiming 65535 x 65535": fixtures.ami(width=65535, height=65535, lines=[]),
    "Ami Pro Snapshot cut": fixtures.ami(width=30, height=4)[:40],
    "Ami Pro Snapshot of 8 bits in 4 planes": fixtures.ami(width=2, height=2, planes=4),
}


def mutations(data, count, seed):
    """Seeded damage of a good file: bytes overwritten (the header more often), cut short, or
    both."""
    rng = random.Random(seed)
    for _ in range(count):
        damaged = bytearray(data)
        for _ in range(rng.randint(1, 6)):
            at = rng.randrange(min(len(damaged), 130)) if rng.random() < 0.6 \
                else rng.randrange(len(damaged))
            damaged[at] = rng.choice([0, 1, 0x7F, 0x80, 0xC0, 0xFF, rng.randrange(256)])
        if rng.random() < 0.3:
            del damaged[rng.randrange(len(damaged)):]
        yield bytes(damaged)


CHILD = r"""
import io, json, sys, warnings
from PIL import Image
import pcxfilter, pcxfilter.pillow
pcxfilter.pillow.register()
warnings.simplefilter("ignore", pcxfilter.TruncatedWarning)
ALLOWED = (pcxfilter.Error, Image.UnidentifiedImageError)

def outcome(read):
    try:
        read()
        return "ok"
    except ALLOWED as failure:
        return "%s: %s" % (type(failure).__name__, failure) if str(failure) else "no reason"
    except Exception as failure:
        return "unexpected %s: %s" % (type(failure).__name__, failure)

def through_pcxfilter(data):
    for page in pcxfilter.open(data):
        for form in pcxfilter.Form:
            if page.row_bytes_of(form) or not page.width:
                pixels = page.to_bytes(form)
                assert len(pixels) == page.row_bytes_of(form) * page.height, form

def through_pillow(data):
    with Image.open(io.BytesIO(data)) as im:
        for index in range(getattr(im, "n_frames", 1)):
            im.seek(index)
            im.load()

for name, data in json.load(sys.stdin):
    data = bytes.fromhex(data)
    print(json.dumps([name, outcome(lambda: through_pcxfilter(data)),
                      outcome(lambda: through_pillow(data))]), flush=True)
"""


def test_bad_files_raise_with_reasons_and_never_crash():
    cases = list(BUILT.items())
    for path in SAMPLES:
        data = path.read_bytes()
        cases += [("%s, mutation %d" % (path.name, n), damaged)
                  for n, damaged in enumerate(mutations(data, 150, path.name))]
    result = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True,
                            timeout=240,
                            input=json.dumps([(name, data.hex()) for name, data in cases]))
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    done = len(lines)
    assert result.returncode == 0 and done == len(cases), (
        "the interpreter ended (status %d) at %r: %s"
        % (result.returncode, cases[min(done, len(cases) - 1)][0], result.stderr[-2000:]))
    bad = [line for line in lines
           if any(o == "no reason" or o.startswith("unexpected") for o in line[1:])]
    assert not bad
    outcomes = {name: (ours, pillow) for name, ours, pillow in lines}
    assert outcomes["empty"][0].startswith("Error: ")
    assert outcomes["five planes"][1].startswith("Error: ")
    assert sum(ours == "ok" for ours, _ in outcomes.values()) > 50   # damage is not all fatal
