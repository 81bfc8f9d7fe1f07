"""The Pillow plugins: every page through PIL.Image.open and seek equal to pcxhost's, the modes,
registration that outlives Pillow's own Image.init(), and Pillow's ways with bad files."""
import io
import subprocess
import sys

import pytest
from PIL import Image, ImageFile

import fixtures
import pcxfilter
import pcxfilter.pillow
from conftest import ROOT

pcxfilter.pillow.register()

FORMATS = {"pcx": "PCX", "dcx": "DCX", "ami": "AMI"}


def test_every_page_equals_pcxhost(references):
    compared = 0
    for reference in references:
        with Image.open(reference.path) as im:
            assert isinstance(im, pcxfilter.pillow.PcxFilterImageFile), reference
            assert im.format == FORMATS[pcxfilter.open(reference.path).format.value]
            assert im.n_frames == len(reference.pngs) and im.is_animated == (im.n_frames > 1)
            for index in range(im.n_frames):
                im.seek(index)
                assert im.tell() == index
                png = reference.image(index)
                # pcxhost writes mono as 1-bit gray, palettes indexed, gray as 8-bit gray.
                assert (im.mode, im.size) == (png.mode, png.size), (reference, index)
                assert im.convert("RGBA").tobytes() == png.convert("RGBA").tobytes(), \
                    (reference, index)
                compared += 1
    assert compared >= 50


def test_pages_in_any_order_and_past_the_end():
    path = ROOT / "samples" / "three-pages.dcx"
    with Image.open(path) as forward:
        pages = []
        for index in range(3):
            forward.seek(index)
            pages.append((forward.mode, forward.convert("RGB").tobytes()))
        with pytest.raises(EOFError):
            forward.seek(3)
    with Image.open(path) as backward:
        for index in (2, 0, 1, 2):
            backward.seek(index)
            assert (backward.mode, backward.convert("RGB").tobytes()) == pages[index]
    assert [mode for mode, _ in pages] == ["1", "P", "P"]


def test_open_from_a_file_object_and_the_palette():
    data = (ROOT / "samples" / "sunset-256.pcx").read_bytes()
    with Image.open(io.BytesIO(data)) as im:
        page = pcxfilter.open(data)[0]
        assert im.mode == "P" and len(im.getpalette()) == 3 * len(page.palette)
        assert im.getpalette() == [c for entry in page.palette for c in entry]
        assert im.tobytes() == page.to_bytes("indexed8")


def test_dpi_from_the_header():
    with Image.open(io.BytesIO(fixtures.pcx(dpi=(300, 200)))) as im:
        assert im.info["dpi"] == (300, 200)
    with Image.open(io.BytesIO(fixtures.pcx())) as im:
        assert "dpi" not in im.info
    # A screen size old programs stored there is not a resolution.
    with Image.open(io.BytesIO(fixtures.pcx(dpi=(640, 480)))) as im:
        assert "dpi" not in im.info


def test_saving_stays_pillows():
    out = io.BytesIO()
    Image.new("P", (5, 4), 3).save(out, format="PCX")
    out.seek(0)
    with Image.open(out) as im:
        assert isinstance(im, pcxfilter.pillow.PcxFilterImageFile) and im.size == (5, 4)


REGISTRATION_ORDERS = {
    "register, then Image.init": "pcxfilter.pillow.register(); Image.init()",
    "Pillow opens a PCX first": "Image.open(sys.argv[1]).load(); pcxfilter.pillow.register()",
    "register twice, then Image.init": "pcxfilter.pillow.register(); pcxfilter.pillow.register();"
                                       " Image.init()",
}


@pytest.mark.parametrize("order", REGISTRATION_ORDERS)
def test_registration_holds_after_pillows_own_init(order):
    # A fresh interpreter each, since Image.init() runs once a process.
    program = ("import sys; from PIL import Image; import pcxfilter.pillow; %s; "
               "im = Image.open(sys.argv[2]); im.seek(2); im.load(); "
               "print(type(im).__module__, im.format, im.n_frames)" % REGISTRATION_ORDERS[order])
    result = subprocess.run([sys.executable, "-c", program, str(ROOT / "samples" / "bars-16.pcx"),
                             str(ROOT / "samples" / "three-pages.dcx")],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["pcxfilter.pillow", "DCX", "3"]


def test_the_plugins_are_reached_from_the_package_alone():
    # A fresh interpreter: this test module has imported pcxfilter.pillow already.
    program = ("import sys, pcxfilter; pcxfilter.pillow.register(); from PIL import Image; "
               "print(Image.open(sys.argv[1]).format)")
    result = subprocess.run([sys.executable, "-c", program, str(ROOT / "samples" / "cube-256.ami")],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["AMI"]


def test_a_limit_names_what_pillows_users_set():
    try:
        pcxfilter.limits.max_pixels = 100
        with pytest.raises(pcxfilter.Error) as failure:
            Image.open(ROOT / "samples" / "sunset-256.pcx").load()
    finally:
        pcxfilter.limits.max_pixels = None
    assert failure.value.status == pcxfilter.Status.LIMIT
    assert str(failure.value).endswith("(pcxfilter.limits.max_pixels raises it)"), failure.value


def test_ami_pro_snapshot_is_found_among_every_plugin():
    with Image.open(ROOT / "samples" / "checks-16.ami") as im:
        assert (im.format, im.mode, im.size) == ("AMI", "P", (99, 60))
    with Image.open(io.BytesIO(fixtures.ami(width=3, height=2))) as im:
        assert im.format == "AMI"


def test_bad_files_raise_with_the_reason():
    refused = fixtures.pcx(planes=5)
    with pytest.raises(pcxfilter.Error) as failure:
        Image.open(io.BytesIO(refused))
    assert str(failure.value) and isinstance(failure.value, OSError)
    with pytest.raises(pcxfilter.Error) as failure:
        Image.open(io.BytesIO(fixtures.pcx(width=20, height=3, lines=[bytes(range(20))] * 3)
                              [:128 + 30])).load()
    assert "truncated" in str(failure.value)
    with pytest.raises(Image.UnidentifiedImageError):
        Image.open(io.BytesIO(b"\x00\x01\x02\x03 none of ours"))


def test_look_alikes_go_to_no_plugin():
    # Its first 16 bytes, all that Pillow's accept sees, read as a PCX header of version 5.
    memo = fixtures.dbase_memo(0x0801050A, [b"a memo", b"another"])
    assert pcxfilter.identify(memo[:4]) == pcxfilter.Format.PCX
    assert pcxfilter.identify(memo) is None
    with pytest.raises(Image.UnidentifiedImageError):
        Image.open(io.BytesIO(memo))


def test_truncated_pages_load_when_pillow_is_told_to():
    data = fixtures.pcx(width=8, height=4, lines=[bytes([7] * 8)] * 4)
    try:
        ImageFile.LOAD_TRUNCATED_IMAGES = True
        with Image.open(io.BytesIO(data[:128 + 2])) as im:
            assert im.tobytes() == bytes([7] * 8) + b"\xff" * 8 + bytes(16)   # the cut line: fill
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False


def test_a_refused_later_page_fails_its_seek_only():
    good = fixtures.pcx(width=4, height=2)
    with Image.open(io.BytesIO(fixtures.dcx(good, fixtures.pcx(planes=7), good))) as im:
        assert im.n_frames == 3
        im.load()
        with pytest.raises(pcxfilter.Error) as failure:
            im.seek(1)
        assert str(failure.value)
        im.seek(2)
        assert im.tobytes() == bytes(8)
