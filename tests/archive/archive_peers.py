#!/usr/bin/python3
"""pcxhost's TIFF and PDF files read back by programs nobody here wrote.

Usage: archive_peers.py PCXHOST [--ocr]

Every sample, every conformance encoding (tests/conformance), ImageMagick's RGBA files and two
DCX files made here (pages of every kind and depth; a fax-like one at 204 x 196 dpi) are converted with one
`pcxhost convert -o` each to PNG, TIFF and PDF. Each page of the TIFF, as Pillow reads it and
as libtiff's tiff2rgba decodes it, and each page of the PDF, as poppler's pdfimages extracts it
and (for square resolutions) as mupdf's `mutool draw` renders it at the page's resolution, must
equal the PNG's pixels (RGBA pages: the TIFF's unassociated alpha as Pillow reads it, the PDF's
picture and soft mask as pdfimages extracts them, mutool's page within 1 of the picture on
white). tiffinfo and qpdf --check must report no error; the page count, each
page's compression and resolution (TIFF tags, the PDF image's pixels per inch, pdftoppm's
rendering size) must be the asked ones, and the PNGs' pHYs (as Pillow reads it) the header's
resolution where that is one, none where it is not.

With --ocr, the fax-like DCX holds text ImageMagick rendered at 204 x 196 dpi, 1 bit; tesseract
must read its words from the TIFF, and ocrmypdf (then pdftotext) from the PDF.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "conformance"))
import conformance  # noqa: E402  (its encoders and pictures)

PCXHOST = os.path.abspath(sys.argv[1])
OCR = "--ocr" in sys.argv[2:]

FAX_WORDS = [["Invoice", "4711", "shipped", "Tuesday"], ["Second", "page", "harbour", "crane"]]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def dcx(pages, path):
    """A DCX file of the given PCX files' bytes: the leading number, the offsets, a 0, the pages."""
    table = []
    at = 4 + 4 * (len(pages) + 1)
    for page in pages:
        table.append(at)
        at += len(page)
    with open(path, "wb") as out:
        out.write(struct.pack("<I", 987654321) + b"".join(struct.pack("<I", t) for t in table))
        out.write(struct.pack("<I", 0) + b"".join(pages))


def with_dpi(pcx, x, y):
    data = bytearray(pcx)
    data[12:16] = struct.pack("<HH", x, y)
    return bytes(data)


def fax_page(work, index, words):
    """A 1-bit PCX of words rendered by ImageMagick at 204 x 196 dpi (netpbm writes the PCX)."""
    pbm = os.path.join(work, "fax%d.pbm" % index)
    subprocess.run([conformance.MAGICK, "-density", "204x196", "-size", "1728x240", "xc:white",
                    "-font", "DejaVu-Sans", "-pointsize", "24", "-fill", "black",
                    "-annotate", "+80+130", " ".join(words), "-monochrome", "pbm:" + pbm],
                   check=True, capture_output=True)
    pcx = subprocess.run(["ppmtopcx", pbm], check=True, capture_output=True).stdout
    return with_dpi(pcx, 204, 196)


def header_dpi(path):
    """Each page's resolution as its header states it: HDpi and VDpi when both are nonzero and
    not the page's own size (netpbm's ppmtopcx writes that there; no file here holds a screen
    size), else None (pcxhost then assumes 72 dpi); Ami Pro Snapshot files have none."""
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".ami"):
        return [None]
    starts = [0]
    if struct.unpack("<I", data[:4])[0] == 987654321:
        starts = []
        for i in range(1, 1025):
            (offset,) = struct.unpack("<I", data[4 * i:4 * i + 4])
            if offset == 0:
                break
            starts.append(offset)
    pages = []
    for start in starts:
        xmin, ymin, xmax, ymax, x, y = struct.unpack("<6H", data[start + 4:start + 16])
        own = (x, y) == (xmax - xmin + 1, ymax - ymin + 1)
        pages.append((float(x), float(y)) if x and y and not own else None)
    return pages


def inputs(work):
    """(path, dpi of its pages) of every file converted."""
    files = []
    samples = os.path.join(ROOT, "samples")
    for name in sorted(os.listdir(samples)):
        if name.endswith((".pcx", ".dcx", ".ami")):
            files.append(os.path.join(samples, name))
    encoded = []
    for index, (name, encode, picture, mode, _rule, _lossless) in enumerate(conformance.ENCODINGS):
        for w, h in conformance.SIZES:
            path = os.path.join(work, "case%02d-%dx%d.pcx" % (index, w, h))
            encode(conformance.draw(picture, w, h), path, mode)
            files.append(path)
            encoded.append(path)
    # Pages of every kind and depth in one DCX, mono between the others.
    kinds = [encoded[i] for i in (0, 10, 12, 16, 22, 30, 34)]
    pages = []
    for path in kinds:
        with open(path, "rb") as f:
            pages.append(f.read())
    mixed = os.path.join(work, "mixed.dcx")
    dcx(pages, mixed)
    files.append(mixed)
    # Alpha: ImageMagick writes 8 bits in 4 planes, which pcxhost takes as RGBA.
    for w, h in conformance.SIZES:
        png = os.path.join(work, "rgba-%dx%d.png" % (w, h))
        conformance.rgba_picture(w, h).save(png)
        subprocess.run([conformance.MAGICK, png, png[:-4] + ".pcx"], check=True, capture_output=True)
        files.append(png[:-4] + ".pcx")
    fax = os.path.join(work, "fax.dcx")
    dcx([fax_page(work, i, words) for i, words in enumerate(FAX_WORDS)], fax)
    files.append(fax)
    return files


def convert(files, out, *options):
    result = run([PCXHOST, "convert", "-q", "-o", out, *options] + files)
    if result.returncode != 0:
        raise SystemExit("pcxhost convert %s failed: %s" % (" ".join(options), result.stderr))


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def reference_names(png_dir, path):
    """The PNG output's files of an input, in page order: NAME.png, or NAME-1.png, NAME-2.png, ..."""
    single = os.path.join(png_dir, stem(path) + ".png")
    if os.path.exists(single):
        return [single]
    names = []
    while os.path.exists(os.path.join(png_dir, "%s-%d.png" % (stem(path), len(names) + 1))):
        names.append(os.path.join(png_dir, "%s-%d.png" % (stem(path), len(names) + 1)))
    return names


def reference_pages(png_dir, path):
    """The PNG output's pages of an input, in order, as (RGBA image, the PNG's mode)."""
    pages = []
    for name in reference_names(png_dir, path):
        img = Image.open(name)
        pages.append((img.convert("RGBA"), img.mode))
    return pages


def same(a, b, tolerance=0):
    """Equal pictures, compared in b's mode; within tolerance per sample when given."""
    a = a.convert(b.mode)
    if a.size != b.size:
        return False
    if tolerance == 0:
        return a.tobytes() == b.tobytes()
    return all(abs(x - y) <= tolerance for x, y in zip(a.tobytes(), b.tobytes()))


def over_white(rgba):
    """An RGBA picture drawn on a white page, as a renderer shows it."""
    page = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
    page.alpha_composite(rgba)
    return page.convert("RGB")


def tiffinfo_pages(path):
    """(compression, (x, y) resolution, page number) of each IFD, as tiffinfo prints them."""
    result = run(["tiffinfo", path])
    if result.returncode != 0 or result.stderr.strip():
        return None, result.stderr.strip() or "tiffinfo failed"
    pages = []
    for block in result.stdout.split("TIFF Directory")[1:]:
        compression = re.search(r"Compression Scheme: (.+)", block).group(1).strip()
        res = re.search(r"Resolution: ([\d.]+), ([\d.]+) pixels/inch", block)
        number = re.search(r"Page Number: (\d+)-(\d+)", block)
        pages.append((compression, (float(res.group(1)), float(res.group(2))),
                      (int(number.group(1)), int(number.group(2)))))
    return pages, None


def pdfimages_list(path):
    """(type, width, height, enc, x-ppi, y-ppi) of each image of the PDF, soft masks ("smask")
    after their picture, in the order pdfimages -png numbers its files."""
    result = run(["pdfimages", "-list", path])
    rows = []
    for line in result.stdout.splitlines()[2:]:
        f = line.split()
        rows.append((f[2], int(f[3]), int(f[4]), f[8], int(f[12]), int(f[13])))
    return rows


def check_file(path, dirs, dpi_of, failures, compression_of=None):
    label = os.path.relpath(path, ROOT) if path.startswith(ROOT) else os.path.basename(path)
    refs = reference_pages(dirs["png"], path)
    checked = 0
    if not refs:
        failures.append("%s: no PNG pages to compare with" % label)
        return 0
    tif = os.path.join(dirs["tif"], stem(path) + ".tif")
    pdf = os.path.join(dirs["pdf"], stem(path) + ".pdf")

    # TIFF: the tags, then the pixels by Pillow and by libtiff's own RGBA decoding.
    tags, error = tiffinfo_pages(tif)
    if tags is None:
        failures.append("%s: tiffinfo: %s" % (label, error))
    elif len(tags) != len(refs):
        failures.append("%s: TIFF has %d pages, not %d" % (label, len(tags), len(refs)))
    else:
        for n, ((compression, res, number), (_ref, mode)) in enumerate(zip(tags, refs)):
            want = compression_of(mode) if compression_of else (
                "CCITT Group 4" if mode == "1" else "AdobeDeflate")
            if compression != want:
                failures.append("%s: TIFF page %d is %s, not %s" % (label, n + 1, compression, want))
            if res != dpi_of(n):
                failures.append("%s: TIFF page %d at %s dpi, not %s" % (label, n + 1, res, dpi_of(n)))
            if number != (n, len(refs)):
                failures.append("%s: TIFF page %d numbered %s" % (label, n + 1, number))
            checked += 3
    rgba = tif + ".rgba.tif"
    decoded = run(["tiff2rgba", "-c", "none", tif, rgba])
    for reader, source in (("Pillow", tif), ("tiff2rgba", rgba if decoded.returncode == 0 else None)):
        if source is None:
            failures.append("%s: tiff2rgba failed: %s" % (label, decoded.stderr.strip()))
            continue
        # Frame by frame from the first: Pillow 9.4 fails a palette-less first frame read again
        # after n_frames has walked the others.
        frames = []
        img = Image.open(source)
        while True:
            try:
                frames.append(img.convert("RGBA"))
            except (OSError, ValueError) as error:
                failures.append("%s: %s cannot read TIFF page %d: %s" % (label, reader, len(frames) + 1, error))
                break
            try:
                img.seek(len(frames))
            except EOFError:
                break
        if len(frames) != len(refs):
            failures.append("%s: %s reads %d TIFF pages, not %d" % (label, reader, len(frames), len(refs)))
            continue
        for n, ((ref, mode), pixels) in enumerate(zip(refs, frames)):
            # libtiff's RGBA reading multiplies colour by an unassociated alpha: not the pixels.
            if reader == "tiff2rgba" and mode == "RGBA":
                continue
            checked += 1
            if not same(pixels, ref):
                failures.append("%s: TIFF page %d as %s differs from the PNG" % (label, n + 1, reader))

    # PDF: qpdf's check, the page count, each picture's size and resolution, then the pixels.
    check = run(["qpdf", "--check", pdf])
    if check.returncode != 0:
        failures.append("%s: qpdf --check: %s" % (label, (check.stdout + check.stderr).strip()))
    listed = pdfimages_list(pdf)
    images = [row[1:] for row in listed if row[0] == "image"]
    masks = [row for row in listed if row[0] == "smask"]
    if len(images) != len(refs) or len(masks) != sum(mode == "RGBA" for _ref, mode in refs):
        failures.append("%s: PDF has %d pictures and %d masks for %d pages" % (
            label, len(images), len(masks), len(refs)))
        return checked
    for n, ((w, h, enc, xppi, yppi), (ref, mode)) in enumerate(zip(images, refs)):
        want = "ccitt" if mode == "1" else "image"
        x, y = dpi_of(n)
        if (w, h) != ref.size or enc != want or (xppi, yppi) != (round(x), round(y)):
            failures.append("%s: PDF page %d is %dx%d %s at %dx%d ppi, not %dx%d %s at %sx%s" % (
                label, n + 1, w, h, enc, xppi, yppi, ref.size[0], ref.size[1], want, x, y))
        checked += 1
    prefix = pdf + ".img"
    run(["pdfimages", "-png", pdf, prefix])
    extracted = sorted(f for f in os.listdir(dirs["pdf"]) if f.startswith(os.path.basename(prefix)))
    at = 0                          # the picture's file; its mask's (RGBA pages) follows
    for n, (ref, mode) in enumerate(refs):
        checked += 1
        files = [Image.open(os.path.join(dirs["pdf"], f)) for f in extracted[at:at + (2 if mode == "RGBA" else 1)]]
        at += len(files)
        good = bool(files) and same(files[0], ref.convert("RGB"))
        if mode == "RGBA":
            good = good and len(files) == 2 and same(files[1], ref.getchannel("A"))
        if not good:
            failures.append("%s: PDF page %d as pdfimages extracts it differs from the PNG" % (label, n + 1))
    for n, (ref, mode) in enumerate(refs):
        x, y = dpi_of(n)
        rendered = "%s.p%d" % (pdf, n + 1)
        # pdftoppm smooths pictures even at 1:1, so its rendering checks the page size only.
        run(["pdftoppm", "-f", str(n + 1), "-l", str(n + 1), "-singlefile", "-rx", str(x), "-ry", str(y),
             "-png", pdf, rendered])
        checked += 1
        if Image.open(rendered + ".png").size != ref.size:
            failures.append("%s: PDF page %d renders at %s, not %s" % (
                label, n + 1, Image.open(rendered + ".png").size, ref.size))
        if x != y:
            continue
        drawn = rendered + ".mutool.png"
        run(["mutool", "draw", "-q", "-r", str(x), "-o", drawn, pdf, str(n + 1)])
        checked += 1
        # A soft mask is drawn on the white page, rounded as mupdf rounds: within 1.
        shown, tolerance = (over_white(ref), 1) if mode == "RGBA" else (ref.convert("RGB"), 0)
        if not os.path.exists(drawn) or not same(Image.open(drawn), shown, tolerance):
            failures.append("%s: PDF page %d as mutool draws it differs from the PNG" % (label, n + 1))
    return checked


def check_png_dpi(path, png_dir, stated, failures):
    """The PNGs' pHYs as Pillow reads it: the header's resolution where it is one, else none."""
    checked = 0
    for n, name in enumerate(reference_names(png_dir, path)):
        dpi = Image.open(name).info.get("dpi")
        want = stated[n] if n < len(stated) else None
        checked += 1
        if (dpi is None) != (want is None) or (want and any(abs(a - b) > 0.05 for a, b in zip(dpi, want))):
            failures.append("%s: PNG page %d at %s dpi, not %s" % (os.path.basename(path), n + 1, dpi, want))
    return checked


def check_ocr(fax, dirs, failures):
    tif = os.path.join(dirs["tif"], "fax.tif")
    pdf = os.path.join(dirs["pdf"], "fax.pdf")
    text = run(["tesseract", tif, "-"]).stdout
    ocr = os.path.join(dirs["pdf"], "fax-ocr.pdf")
    made = run(["ocrmypdf", "-q", "--output-type", "pdf", "--optimize", "0", pdf, ocr])
    pdf_text = run(["pdftotext", ocr, "-"]).stdout if made.returncode == 0 else ""
    if made.returncode != 0:
        failures.append("ocrmypdf refused the PDF: %s" % made.stderr.strip())
    for words in FAX_WORDS:
        for word in words:
            if word not in text:
                failures.append("tesseract did not read %r from the TIFF: %r" % (word, text))
            if made.returncode == 0 and word not in pdf_text:
                failures.append("ocrmypdf did not read %r from the PDF: %r" % (word, pdf_text))
    return 2 * sum(len(w) for w in FAX_WORDS)


def main():
    work = tempfile.mkdtemp(prefix="pcxhost-archive-")
    failures = []
    checked = 0
    try:
        files = inputs(work)
        dirs = {kind: os.path.join(work, kind) for kind in ("png", "tif", "pdf")}
        convert(files, dirs["png"])
        convert(files, dirs["tif"], "--format", "tiff")
        convert(files, dirs["pdf"], "--format", "pdf")
        for path in files:
            stated = header_dpi(path)
            checked += check_png_dpi(path, dirs["png"], stated, failures)
            checked += check_file(path, dirs, lambda n: stated[n] or (72.0, 72.0), failures)
        # Asked for: another compression and another resolution, which the rest follows.
        asked = {kind: dirs[kind] + "-asked" for kind in dirs}
        three = os.path.join(ROOT, "samples", "three-pages.dcx")
        convert([three], asked["png"], "--dpi", "300x150")
        convert([three], asked["tif"], "--format", "tiff", "--tiff-compression", "lzw", "--dpi", "300x150")
        convert([three], asked["pdf"], "--format", "pdf", "--dpi", "300x150")
        checked += check_png_dpi(three, asked["png"], [(300.0, 150.0)] * 3, failures)
        checked += check_file(three, asked, lambda n: (300.0, 150.0), failures, lambda mode: "LZW")
        if OCR:
            checked += check_ocr(os.path.join(work, "fax.dcx"), dirs, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("archive: " + failure)
    print("archive: %d checks over %d files%s, %d failed" % (
        checked, len(files) + 1, " and OCR" if OCR else "", len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
