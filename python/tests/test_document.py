"""pcxfilter.open: every page of every file equal to pcxhost's, the facts of each page, the
forms, the ways to hand over a file, limits and failures."""
import ctypes
import errno
import importlib.metadata
import io
import math
import os
import subprocess
import sys
import warnings

import numpy
import pytest
from PIL import Image

import fixtures
import pcxfilter
from conftest import ROOT, SAMPLES

SAMPLE_DIR = ROOT / "samples"


def rgba_of(reference, page):
    return reference.image(page).convert("RGBA").tobytes()


def test_every_page_equals_pcxhost(references):
    compared = 0
    for reference in references:
        with pcxfilter.open(reference.path) as document:
            assert len(document) == len(reference.pngs), reference
            for index, page in enumerate(document):
                assert page.to_bytes("rgba8") == rgba_of(reference, index), (reference, index)
                compared += 1
    assert compared >= 50


def test_rgba_pages_keep_their_alpha(references):
    rgba = [reference for reference in references if reference.path.name.startswith("rgba-")]
    assert rgba
    for reference in rgba:
        page = pcxfilter.open(reference.path)[0]
        assert (page.kind, page.bits, page.palette) == (pcxfilter.Kind.RGBA, 32, None)
        with Image.open(reference.path.with_suffix(".png")) as source:
            assert page.to_bytes("rgba8") == source.tobytes(), reference


def test_page_facts_equal_pcxhost_info(references):
    for reference in references:
        document = pcxfilter.open(reference.path)
        assert document.format.file_id == reference.info["fileId"], reference
        for page, fact in zip(document, reference.info["pages"]):
            assert (page.width, page.height, page.kind.value, page.bits, page.bits_per_plane,
                    page.planes) == (fact["width"], fact["height"], fact["kind"],
                                     fact["bitsPerPixel"], fact["bitsPerPlane"], fact["planes"]), \
                (reference, page.index)
            if page.kind == pcxfilter.Kind.PALETTE:
                assert len(page.palette) == fact["paletteEntries"], (reference, page.index)


def test_header_fields_as_the_file_states_them():
    second = fixtures.pcx(width=5, height=3, bits=8, version=3, encoding=0, xmin=10, ymin=7,
                          dpi=(300, 150), palette_info=2)
    first = fixtures.pcx(width=4, height=2, bits=1, planes=4)
    document = pcxfilter.open(fixtures.dcx(first, second))
    page = document[1]
    assert (page.offset, page.version, page.encoding, page.bits_per_plane, page.planes,
            page.bytes_per_line, page.palette_info, page.header_width, page.header_height,
            page.dpi) == (16 + len(first), 3, 0, 8, 1, 6, 2, 5, 3, (300, 150))
    assert (page.width, page.height, page.kind) == (5, 3, pcxfilter.Kind.GRAY)
    assert document[-1] is page and len(document.pages) == 2


def unpack_bits(native, width, height):
    bits = numpy.unpackbits(numpy.frombuffer(native, numpy.uint8).reshape(height, -1), axis=1)
    return bits[:, :width]


def test_forms_agree_with_each_other():
    """Each form of each sample page, turned into RGB by its own rule, is the rgb8 form; this is
    what catches a form handed to the library as another one."""
    for path in SAMPLES:
        for page in pcxfilter.open(path):
            w, h = page.width, page.height
            rgb = numpy.frombuffer(page.to_bytes("rgb8"), numpy.uint8).reshape(h, w, 3)
            rgba = page.to_numpy("rgba8")
            assert (rgba[:, :, :3] == rgb).all() and (rgba[:, :, 3] == 255).all(), path
            luma = (rgb.astype(numpy.int64) @ numpy.array([299, 587, 114]) + 500) // 1000
            assert (page.to_numpy("gray8") == luma).all(), path
            native = page.to_bytes("native")
            assert len(native) == page.row_bytes * h
            if page.kind == pcxfilter.Kind.RGB:
                assert native == rgb.tobytes()
                with pytest.raises(pcxfilter.Error) as failure:
                    page.to_bytes("indexed8")
                assert failure.value.status == pcxfilter.Status.UNSUPPORTED
                continue
            indexed = page.to_numpy("indexed8")
            assert indexed.shape == (h, w)
            if page.palette is not None:
                assert (numpy.array(page.palette, numpy.uint8)[indexed] == rgb).all(), path
            if page.bits == 8:
                assert native == indexed.tobytes(), path
            elif page.bits == 1:
                assert (unpack_bits(native, w, h) == indexed).all(), path


def test_to_numpy_shapes_and_default_forms():
    cases = [  # file, the default form's shape per pixel
        ("mono-rings.pcx", ()), ("gray-ramp.pcx", ()), ("sunset-256.pcx", (3,)),
        ("rgb-field.pcx", (3,)),
    ]
    for name, tail in cases:
        page = pcxfilter.open(SAMPLE_DIR / name)[0]
        array = page.to_numpy()
        assert array.shape == (page.height, page.width) + tail and array.dtype == numpy.uint8
        assert array.flags.writeable
        assert page.to_numpy("native").shape == (page.height, page.row_bytes)


def read_all_pages(document):
    return [page.to_bytes("rgba8") for page in document]


class Unseekable(io.RawIOBase):
    """A pipe's view of some bytes: read only."""

    def __init__(self, data):
        self.data = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        return self.data.readinto(buffer)


class ReadOnly:
    """A file object with read, seek and tell but no readinto."""

    def __init__(self, data):
        self.data = io.BytesIO(data)

    def read(self, size):
        return self.data.read(size)

    def seek(self, offset, whence=0):
        return self.data.seek(offset, whence)

    def tell(self):
        return self.data.tell()


def test_every_kind_of_source_gives_the_same_pages():
    path = SAMPLE_DIR / "three-pages.dcx"
    data = path.read_bytes()
    expected = read_all_pages(pcxfilter.open(str(path)))
    with open(path, "rb") as file:
        file.seek(100)                      # the file object is read from its start
        sources = [path, os.fsencode(path).decode(), data, bytearray(data), memoryview(data),
                   file, io.BytesIO(data), Unseekable(data), ReadOnly(data)]
        for source in sources:
            assert read_all_pages(pcxfilter.open(source)) == expected, type(source)
    with pytest.raises(TypeError):
        pcxfilter.open(42)


def test_a_mutable_buffer_is_copied():
    data = bytearray((SAMPLE_DIR / "sunset-256.pcx").read_bytes())
    document = pcxfilter.open(data)
    expected = pcxfilter.open(bytes(data))[0].to_bytes("rgb8")
    data[128:] = bytes(len(data) - 128)
    del data[200:]
    assert document[0].to_bytes("rgb8") == expected


def test_a_failing_file_object_raises_its_failure_as_the_cause():
    class Failing(ReadOnly):
        """Short reads, and a failure for any read from fail_at on."""

        def __init__(self, data, fail_at):
            super().__init__(data)
            self.fail_at = fail_at

        def read(self, size):
            if self.data.tell() >= self.fail_at:
                raise ConnectionResetError("the share went away")
            return self.data.read(min(size, 64))

    data = (SAMPLE_DIR / "rgb-field.pcx").read_bytes()
    with pytest.raises(pcxfilter.Error) as failure:
        pcxfilter.open(Failing(data, 0))
    assert isinstance(failure.value.__cause__, ConnectionResetError)
    assert "the share went away" in str(failure.value)
    document = pcxfilter.open(Failing(data, 1000))
    with pytest.raises(pcxfilter.Error) as failure:
        document[0].to_bytes("rgb8")
    assert failure.value.status == pcxfilter.Status.IO and failure.value.page == 0
    assert isinstance(failure.value.__cause__, ConnectionResetError)


# The test library that fails one file's reads part way (tests/fault/failing_file.c), when the
# run preloads it.
FAILING_FILE_LOADED = hasattr(ctypes.CDLL(None), "pcxfilter_failing_file")


@pytest.mark.skipif(not FAILING_FILE_LOADED, reason="the failing-file library is not preloaded")
@pytest.mark.parametrize("fail_from", [64, 500, 10605 - 768 + 1])   # header, rows, palette
def test_a_file_whose_reads_fail_part_way_is_an_io_error(tmp_path, monkeypatch, fail_from):
    path = tmp_path / "failing.pcx"
    path.write_bytes((SAMPLE_DIR / "sunset-256.pcx").read_bytes())
    monkeypatch.setenv("PCXFILTER_FAIL_FILE", "failing.pcx")
    monkeypatch.setenv("PCXFILTER_FAIL_FROM", str(fail_from))
    with warnings.catch_warnings():
        warnings.simplefilter("error")          # not a TruncatedWarning: a failure
        with pytest.raises(pcxfilter.Error) as failure:
            pcxfilter.open(path)[0].to_bytes("rgb8")
    # The open reads the whole header to identify the file: a failure there is the open's.
    assert failure.value.status == pcxfilter.Status.IO
    assert failure.value.page == (None if fail_from < 128 else 0)
    assert str(failure.value) == "cannot read: Input/output error"


@pytest.mark.parametrize("source, status", [
    (b"", pcxfilter.Status.FORMAT),
    (b"GIF89a" + bytes(200), pcxfilter.Status.FORMAT),
])
def test_files_that_cannot_be_opened(source, status):
    with pytest.raises(pcxfilter.Error) as failure:
        pcxfilter.open(source)
    assert failure.value.status == status and failure.value.page is None
    assert str(failure.value) and str(failure.value) == failure.value.reason
    assert isinstance(failure.value, OSError)


@pytest.mark.parametrize("make, kind, number", [
    pytest.param(lambda d: d / "no" / "scan.pcx", FileNotFoundError, errno.ENOENT, id="missing"),
    pytest.param(lambda d: d, IsADirectoryError, errno.EISDIR, id="a directory"),
    pytest.param(lambda d: unreadable(d / "locked.pcx"), PermissionError, errno.EACCES,
                 id="unreadable"),
])
def test_paths_the_system_will_not_open(tmp_path, make, kind, number):
    """As open() and Pillow raise them: the OSError subclass, errno and filename, and the
    library's own words kept in reason."""
    path = make(tmp_path)
    for given in (path, str(path)):
        with pytest.raises(kind) as failure:
            pcxfilter.open(given)
        assert isinstance(failure.value, pcxfilter.Error)
        assert failure.value.errno == number and failure.value.filename == str(path)
        assert failure.value.status == pcxfilter.Status.IO and failure.value.reason
        assert str(failure.value) == "[Errno %d] %s: %r" % (number, os.strerror(number), str(path))


def unreadable(path):
    if os.geteuid() == 0:
        pytest.skip("root reads a file whatever its mode")
    path.write_bytes(fixtures.pcx())
    path.chmod(0)
    return path


def test_a_layout_without_scan_lines_says_so():
    page = pcxfilter.open(fixtures.pcx(bits=4, planes=3))[0]
    for form in ("rgb8", "native"):
        with pytest.raises(pcxfilter.Error) as failure:
            page.to_bytes(form)
        assert failure.value.status == pcxfilter.Status.UNSUPPORTED
        assert str(failure.value) == "4 bits in 3 planes deliver no scan lines"


def test_forcing_a_format():
    data = (SAMPLE_DIR / "cube-256.ami").read_bytes()
    assert pcxfilter.open(data, format="ami").format == pcxfilter.Format.AMI
    with pytest.raises(pcxfilter.Error) as failure:
        pcxfilter.open(data, format=pcxfilter.Format.PCX)[0]
    assert str(failure.value)


def test_truncated_pages_warn_or_fail_when_strict():
    lines = [bytes([0x55] * 8), bytes([0xAA] * 8)] * 4
    data = fixtures.pcx(width=8, height=8, lines=lines)
    cut = data[:128 + 2 * 3]                # three whole lines (2 bytes each), then nothing
    with pytest.warns(pcxfilter.TruncatedWarning, match="page 1 ends early: 3 of 8 rows"):
        pixels = pcxfilter.open(cut)[0].to_bytes("indexed8")
    # The line the data ended in is the module's fill; the lines after it are zeros.
    assert pixels == b"".join(lines[:3]) + b"\xff" * 8 + bytes(8 * 4)
    with pytest.raises(pcxfilter.Error) as failure:
        pcxfilter.open(cut, strict=True)[0].to_bytes("indexed8")
    assert failure.value.status == pcxfilter.Status.TRUNCATED and str(failure.value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert pcxfilter.open(data)[0].to_bytes("indexed8") == b"".join(lines)


def test_limits():
    path = SAMPLE_DIR / "sunset-256.pcx"        # 128 x 80
    with pytest.raises(pcxfilter.Error) as failure:
        pcxfilter.open(path, max_pixels=128 * 80 - 1)[0].to_bytes("indexed8")
    assert failure.value.status == pcxfilter.Status.LIMIT and "10240 pixels" in str(failure.value)
    assert str(failure.value).endswith("(max_pixels= raises it)"), failure.value   # not C's name
    assert len(pcxfilter.open(path, max_pixels=128 * 80)[0].to_bytes("indexed8")) == 128 * 80
    # Within the pixel limit, but 16000 lines of 2000 bytes from a file of 128.
    claim = fixtures.pcx(width=16000, height=16000, bits=1, lines=[b""])
    with pytest.raises(pcxfilter.Error) as failure:
        pcxfilter.open(claim)[0].to_bytes("native")
    assert failure.value.status == pcxfilter.Status.LIMIT and "per byte" in str(failure.value)
    assert str(failure.value).endswith("(max_expansion= raises it)"), failure.value
    # The limit is judged before the page's buffer is taken: 1 GB of rgba8 is never asked for.
    child = subprocess.run(
        [sys.executable, "-c", "import resource, sys, pcxfilter\n"
         "try:\n    pcxfilter.open(sys.stdin.buffer.read())[0].to_bytes('rgba8')\n"
         "except pcxfilter.Error as failure:\n    print(failure.status.name)\n"
         "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)"],
        input=claim, capture_output=True, check=True)
    status, peak_kib = child.stdout.decode().split()
    assert status == "LIMIT" and int(peak_kib) < 200 * 1024, child.stdout
    tiny = fixtures.pcx(width=200, height=200, bits=1, lines=[b""])
    with pytest.warns(pcxfilter.TruncatedWarning):
        pcxfilter.open(tiny, max_expansion=math.inf)[0].to_bytes("native")
    try:
        pcxfilter.limits.max_pixels = 100
        with pytest.raises(pcxfilter.Error):
            pcxfilter.open(path)[0].to_bytes("indexed8")
        pcxfilter.open(path, max_pixels=math.inf)[0].to_bytes("indexed8")
    finally:
        pcxfilter.limits.max_pixels = None
    for bad in (0, -5, 1.5, "many", True):
        with pytest.raises(ValueError):
            pcxfilter.open(path, max_pixels=bad)
        with pytest.raises(ValueError):
            pcxfilter.open(path, read_buffer_kib=bad)


def test_a_closed_document():
    document = pcxfilter.open(SAMPLE_DIR / "three-pages.dcx")
    page = document[0]
    with document:
        pass
    assert document.closed and len(document) == 0
    for use in (lambda: page.to_bytes("rgb8"), lambda: document[0]):
        with pytest.raises(ValueError):
            use()
    document.close()


def test_identify():
    assert pcxfilter.identify((SAMPLE_DIR / "cube-256.ami").read_bytes()) == pcxfilter.Format.AMI
    assert pcxfilter.identify((SAMPLE_DIR / "three-pages.dcx").read_bytes()[:4]) == "dcx"
    assert pcxfilter.identify(b"\x89PNG") is None


def test_a_record_layout_that_disagrees_refuses_the_import_even_under_dash_o():
    # The layout check must outlive python -O, which drops asserts: a PageInfo one byte off
    # would read every field after the palette wrong.
    program = ("import ctypes\nreal = ctypes.sizeof\n"
               "ctypes.sizeof = lambda t: real(t) + (getattr(t, '__name__', '') == 'PageInfo')\n"
               "try:\n    import pcxfilter\nexcept ImportError as failure:\n    print(failure)\n")
    result = subprocess.run([sys.executable, "-O", "-c", program], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "does not match" in result.stdout, result.stdout


def test_the_wheel_and_its_library_have_one_version():
    try:
        packaged = importlib.metadata.version("pcxfilter")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("pcxfilter is not installed from its wheel here")
    assert packaged == pcxfilter.library_version() == pcxfilter.__version__
