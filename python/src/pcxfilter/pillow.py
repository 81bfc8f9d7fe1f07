"""Pillow plugins that open PCX, DCX (every page, through seek) and Ami Pro Snapshot files
through pcxfilter, in place of Pillow's own PCX and DCX readers. Saving stays Pillow's.

    import pcxfilter.pillow
    from PIL import Image
    pcxfilter.pillow.register()
    with Image.open("scan.dcx") as im:
        im.seek(im.n_frames - 1)

Pages become mode "1" (mono, 1 white), "L" (gray), "P" (palette), "RGB" or "RGBA".
"""
from PIL import Image, ImageFile, ImagePalette

from . import _document
from ._document import Error, Form, Format, Kind, Status

DECODER_NAME = "pcxfilter"

# Pillow mode, the form pcxread decodes into, and the raw mode that unpacks it.
_MODES = {
    Kind.MONO: ("1", Form.NATIVE, "1"),
    Kind.GRAY: ("L", Form.GRAY8, "L"),
    Kind.PALETTE: ("P", Form.INDEXED8, "P"),
    Kind.RGB: ("RGB", Form.RGB8, "RGB"),
    Kind.RGBA: ("RGBA", Form.RGBA8, "RGBA"),
}

# Pillow 10.1 made Image.mode a read-only property over _mode.
_MODE_IS_PROPERTY = isinstance(getattr(Image.Image, "mode", None), property)


class _PageDecoder(ImageFile.PyDecoder):
    """Decodes one whole page (the tile's page, form and raw mode) in one call."""
    _pulls_fd = True

    def decode(self, buffer):
        page, form, rawmode = self.args
        data, report = page._decode(form)
        if (report[1] or report[2]) and not ImageFile.LOAD_TRUNCATED_IMAGES:
            raise Error(Status.TRUNCATED, "image file is truncated: page %d ends after %d of %d "
                        "rows (ImageFile.LOAD_TRUNCATED_IMAGES keeps it, the rest zeros)"
                        % (page.index + 1, report[0], page.height), page.index)
        self.set_as_raw(data, rawmode)
        return -1, 0


class PcxFilterImageFile(ImageFile.ImageFile):
    """A file of one of the three formats; each page is a frame."""
    format = "PCX"
    format_description = "PCX (pcxfilter)"
    file_format = Format.PCX

    def _open(self):
        # Pillow's accept sees the first 16 bytes only; the whole header settles it, so another
        # program's file that starts alike goes on to the other plugins.
        start = self.fp.tell()
        head = self.fp.read(_document.IDENTIFY_BYTES)
        self.fp.seek(start)
        if _document.identify(head) != self.file_format:
            raise SyntaxError("not a %s file" % self.format)
        try:
            self._document = _document.open(self.fp, format=self.file_format)
        except Error as failure:
            if failure.status == Status.FORMAT:     # not ours after all: Pillow tries others
                raise SyntaxError(str(failure)) from failure
            raise
        self._document._limit_option = "pcxfilter.limits.%s"    # what Pillow's users set
        self.n_frames = len(self._document)
        self.is_animated = self.n_frames > 1
        # ImageFile.load drops fp after each frame; seek gives it back for the next one.
        self._fp = self.fp
        self._close_exclusive_fp_after_loading = not self.is_animated
        self._frame = None
        self._select(0)

    def _select(self, index):
        page = self._document[index]
        if page.width == 0 or page.height == 0:
            raise Error(Status.UNSUPPORTED, "page %d has no pixels (%d x %d in its header)"
                        % (index + 1, page.header_width, page.header_height), index)
        mode, form, rawmode = _MODES[page.kind]
        if mode == "P" and page.palette is None:    # the file lost it: indices as gray levels
            mode, rawmode = "L", "L"
        if _MODE_IS_PROPERTY:
            self._mode = mode
        else:
            self.mode = mode
        self._size = (page.width, page.height)
        # A new page gets a new core image: the last one may be of another mode, which would
        # refuse this page's palette.
        self.im = None
        self.palette = None
        if mode == "P":
            self.palette = ImagePalette.raw("RGB", bytes(c for entry in page.palette
                                                         for c in entry))
        self.info.pop("dpi", None)
        if page.resolution[0] and page.resolution[1]:
            self.info["dpi"] = page.resolution
        self.tile = [(DECODER_NAME, (0, 0) + self._size, 0, (page, form, rawmode))]
        self._frame = index

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self.fp = self._fp
        self._select(frame)

    def tell(self):
        return self._frame

    def load_end(self):
        if not self.is_animated:            # nothing left to read: let the reader go now
            self._document.close()

    def close(self):
        document = getattr(self, "_document", None)
        if document is not None:
            document.close()
        super().close()


class DcxFilterImageFile(PcxFilterImageFile):
    format = "DCX"
    format_description = "DCX, multi-page PCX (pcxfilter)"
    file_format = Format.DCX


class AmiFilterImageFile(PcxFilterImageFile):
    format = "AMI"
    format_description = "Ami Pro Snapshot (pcxfilter)"
    file_format = Format.AMI


PLUGINS = (PcxFilterImageFile, DcxFilterImageFile, AmiFilterImageFile)


def _accepts(file_format):
    return lambda prefix: _document.identify(prefix) == file_format


def register():
    """Makes PIL.Image.open read PCX, DCX and Ami Pro Snapshot files through pcxfilter. Pillow's
    own plugins are loaded first (Image.init), so that importing them later cannot take the
    formats back. Calling it again changes nothing."""
    Image.init()
    Image.register_decoder(DECODER_NAME, _PageDecoder)
    for plugin in PLUGINS:
        Image.register_open(plugin.format, plugin, _accepts(plugin.file_format))
