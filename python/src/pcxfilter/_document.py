"""Documents and pages over one pcxread reader: opening from a path, bytes or a file object,
page facts, decoding into bytes or numpy arrays, and failures as exceptions with the library's
reason. The C declarations are _native's; Pillow's conventions are pillow's.
"""
import builtins
import ctypes
import enum
import errno as errnos
import io
import os
import re
import stat
import threading
import warnings
import weakref

from . import _native
from ._native import lib


class Status(enum.IntEnum):
    """Why a call failed: pcxread's status codes."""
    ARGUMENT = _native.ERR_ARGUMENT
    MEMORY = _native.ERR_MEMORY
    MODULE = _native.ERR_MODULE
    IO = _native.ERR_IO
    FORMAT = _native.ERR_FORMAT
    REFUSED = _native.ERR_REFUSED
    UNSUPPORTED = _native.ERR_UNSUPPORTED
    LIMIT = _native.ERR_LIMIT
    TRUNCATED = _native.ERR_TRUNCATED
    PAGE = _native.ERR_PAGE
    BUFFER = _native.ERR_BUFFER
    STOPPED = _native.ERR_STOPPED


class Error(OSError):
    """A file pcxread could not open or decode. str() is the library's reason; status says
    which kind of failure, page the index of the page it concerns, or None for the file.
    Messages count pages from 1, as people do; indexes count from 0. A path the system will not
    open raises FileNotFoundError, IsADirectoryError or PermissionError (each an Error too)
    with errno and filename set, and str() as Python's own open() words it."""

    def __init__(self, status, reason, page=None, errno=None, filename=None):
        if errno is None:
            super().__init__(reason)
        else:
            super().__init__(errno, os.strerror(errno), filename)
        self.status = Status(status)
        self.reason = reason
        self.page = page


class _FileNotFound(Error, FileNotFoundError):
    pass


class _IsADirectory(Error, IsADirectoryError):
    pass


class _PermissionDenied(Error, PermissionError):
    pass


_ERROR_OF_ERRNO = {errnos.ENOENT: _FileNotFound, errnos.EISDIR: _IsADirectory,
                   errnos.EACCES: _PermissionDenied, errnos.EPERM: _PermissionDenied}


def _open_failure(path, status, reason):
    """The Error for a path pcxread could not open: the system's own failure to open it, with its
    errno, when there is one. Only a regular file is opened again to learn it (a FIFO would wait
    for a writer)."""
    number = None
    try:
        if stat.S_ISDIR(os.stat(path).st_mode):
            number = errnos.EISDIR
        elif stat.S_ISREG(os.stat(path).st_mode):
            with builtins.open(path, "rb"):
                pass
    except OSError as failure:
        number = failure.errno
    if number is None:
        return Error(status, reason)
    return _ERROR_OF_ERRNO.get(number, Error)(status, reason, None, number, os.fsdecode(path))


class TruncatedWarning(UserWarning):
    """A page ended early; its missing rows were decoded as zeros."""


class Format(str, enum.Enum):
    PCX = "pcx"
    DCX = "dcx"
    AMI = "ami"             # Ami Pro Snapshot

    @property
    def file_id(self):
        return _FILE_IDS[self]


_FILE_IDS = {Format.PCX: 1502, Format.DCX: 1539, Format.AMI: 5002}
_FORMAT_OF_ID = {number: name for name, number in _FILE_IDS.items()}


class Kind(str, enum.Enum):
    """What a page holds: mono (1 bit, 1 white), gray, palette, rgb or rgba."""
    MONO = "mono"
    GRAY = "gray"
    PALETTE = "palette"
    RGB = "rgb"
    RGBA = "rgba"


_KIND_OF_CODE = {1: Kind.MONO, 2: Kind.GRAY, 3: Kind.PALETTE, 4: Kind.RGB, 5: Kind.RGBA}


class Form(str, enum.Enum):
    """The pixel forms a page decodes into. native: the delivered bits per pixel, packed most
    significant bit first, rows padded to a byte; indexed8: one palette index a pixel (not for
    rgb and rgba pages); rgb8, rgba8: bytes per channel; gray8: one luma byte a pixel."""
    NATIVE = "native"
    INDEXED8 = "indexed8"
    RGB8 = "rgb8"
    RGBA8 = "rgba8"
    GRAY8 = "gray8"


_FORM_CODES = {Form.NATIVE: 0, Form.INDEXED8: 1, Form.RGB8: 2, Form.RGBA8: 3, Form.GRAY8: 4}
_CHANNELS = {Form.INDEXED8: 1, Form.GRAY8: 1, Form.RGB8: 3, Form.RGBA8: 4}


class Limits:
    """The limits open() uses where its own arguments leave them out, for every later open in
    the process (Pillow's plugins included): pcxfilter.limits.max_pixels = 10_000_000. None is
    pcxread's default (2**28 pixels a page, 64 stored line bytes per file byte), math.inf no
    limit at all."""

    def __init__(self):
        self.max_pixels = None
        self.max_expansion = None

    def __repr__(self):
        return "<pcxfilter.limits max_pixels=%r max_expansion=%r>" % (
            self.max_pixels, self.max_expansion)


limits = Limits()


# The module's read buffer for a file object, where each refill is a call into Python; 64 KiB
# reads a file object as fast as a path (2 KiB, the module's own default, takes a third longer).
FILE_OBJECT_BUFFER_KIB = 64


# The bytes identify looks at: a PCX header.
IDENTIFY_BYTES = _native.IDENTIFY_BYTES


def identify(head):
    """The Format of data starting with head (give IDENTIFY_BYTES, or the whole of a shorter
    file: fields past the end of head are not judged), or None."""
    head = bytes(head[:_native.IDENTIFY_BYTES])
    return _FORMAT_OF_ID.get(lib.pcxread_identify(head, len(head)))


def _limit(value, name, none):
    """A limit for pcxread_options: 0 selects the library's default, none means no limit."""
    if value is None:
        return 0
    if value == float("inf"):
        return none
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise ValueError("%s must be a positive int, math.inf or None, not %r" % (name, value))
    return min(value, none)


# A limit's refusal names the C option that raises it; here it is open()'s keyword, or for
# Pillow's plugins pcxfilter.limits' attribute (LIMIT_OPTION: the form, "%s" the limit's name).
_C_LIMIT_OPTION = re.compile(r"\(pcxread_options\.(\w+) raises it\)")
LIMIT_OPTION = "%s="


def _reason(status, reason, option=LIMIT_OPTION):
    reason = reason or _native.text(lib.pcxread_strerror(status))
    return _C_LIMIT_OPTION.sub(lambda name: "(%s raises it)" % (option % name.group(1)), reason)


def _check(status, reason_of, page=None, option=LIMIT_OPTION):
    if status != _native.OK:
        raise Error(status, _reason(status, reason_of(), option), page)


class _FileSource:
    """pcxread's stream callbacks over a seekable Python file object. The reader's position is
    kept here and set on the file before each read, so whoever else moves the file between
    calls (Pillow does) cannot shift what the reader sees. A failing callback answers -1; its
    exception is kept for the caller to chain."""

    def __init__(self, file):
        self.file = file
        self.position = 0
        self.failure = None
        self.io = _native.Io(_native.READ_FN(self._read), _native.SEEK_FN(self._seek),
                             _native.TELL_FN(self._tell), None)

    def _read(self, user, buffer, size):
        try:
            self.file.seek(self.position)
            target = (ctypes.c_char * size).from_address(buffer)
            readinto = getattr(self.file, "readinto", None)
            if readinto is not None:
                got = readinto(target)
                if got is None:             # a non-blocking file with nothing ready
                    return -1
            else:
                data = self.file.read(size)
                got = len(data)
                if got > size:
                    raise ValueError("read() gave %d bytes for %d asked" % (got, size))
                ctypes.memmove(target, data, got)
            self.position += got
            return got
        except BaseException as failure:    # nothing may cross back into C
            self.failure = self.failure or failure
            return -1

    def _seek(self, user, offset, whence):
        try:
            if whence == 0:
                base = 0
            elif whence == 1:
                base = self.position
            elif whence == 2:
                base = self.file.seek(0, io.SEEK_END)
            else:
                return -1
            if base + offset < 0:
                return -1
            self.position = base + offset
            return 0
        except BaseException as failure:
            self.failure = self.failure or failure
            return -1

    def _tell(self, user):
        return self.position


def _close(handle, source):
    """Releases a reader; source, what it reads from, is held until then."""
    lib.pcxread_close(handle)


def _seekable(file):
    try:
        return bool(file.seekable()) if hasattr(file, "seekable") else file.tell() >= 0
    except (OSError, ValueError, AttributeError):
        return False


class Document:
    """One open PCX, DCX or Ami Pro Snapshot file: len() pages, doc[i] the page i (from 0).
    One reader's calls are serialised by a lock, so a document may be shared between threads;
    separate documents decode side by side. Close it, or use it in a with statement."""

    def __init__(self, source, *, format=None, strict=False, max_pixels=None,
                 max_expansion=None, read_buffer_kib=None):
        options = _native.Options()
        if format is not None:
            options.format = Format(format).file_id
        options.flags = _native.STRICT if strict else 0
        if max_pixels is None:
            max_pixels = limits.max_pixels
        if max_expansion is None:
            max_expansion = limits.max_expansion
        options.max_pixels = _limit(max_pixels, "max_pixels", _native.UINT64_MAX)
        options.max_expansion = _limit(max_expansion, "max_expansion", _native.UINT32_MAX)
        if read_buffer_kib is not None:
            if isinstance(read_buffer_kib, bool) or not isinstance(read_buffer_kib, int) \
                    or not 1 <= read_buffer_kib <= _native.UINT32_MAX:
                raise ValueError("read_buffer_kib must be a positive int or None, not %r"
                                 % (read_buffer_kib,))
            options.read_buffer_kib = read_buffer_kib
        message = ctypes.create_string_buffer(_native.MESSAGE_BYTES)
        options.error_message = ctypes.cast(message, ctypes.c_void_p)
        options.error_message_size = len(message)

        self._lock = threading.Lock()
        self._limit_option = LIMIT_OPTION    # how a limit's refusal names what raises it
        self._source = None                 # what the reader reads from, kept alive with it
        self._pages = {}
        self.name = None
        handle = ctypes.c_void_p()
        if isinstance(source, (str, os.PathLike)):
            self.name = os.fspath(source)
            status = lib.pcxread_open_path(os.fsencode(source), options, ctypes.byref(handle))
        elif isinstance(source, (bytes, bytearray, memoryview)):
            status = self._open_memory(source, options, handle)
        elif hasattr(source, "read"):
            self.name = getattr(source, "name", None)
            if _seekable(source):
                self._source = _FileSource(source)
                if read_buffer_kib is None:     # fewer calls into Python: as fast as a path
                    options.read_buffer_kib = FILE_OBJECT_BUFFER_KIB
                status = lib.pcxread_open_callbacks(self._source.io, options,
                                                    ctypes.byref(handle))
            else:                           # a pipe or socket: pcxread must seek
                status = self._open_memory(source.read(), options, handle)
        else:
            raise TypeError("open() takes a path, bytes or a file object, not %s"
                            % type(source).__name__)
        try:
            self._raise_source_failure()
        except BaseException:
            lib.pcxread_close(handle)       # opened, perhaps, on data the file object cut short
            raise
        if status == _native.ERR_IO and self.name is not None and self._source is None:
            raise _open_failure(source, status, _reason(status, _native.text(message.value)))
        _check(status, lambda: _native.text(message.value))
        self._handle = handle
        self._finalizer = weakref.finalize(self, _close, handle, self._source)
        self.format = _FORMAT_OF_ID[lib.pcxread_file_format(handle)]
        self.strict = strict

    def _open_memory(self, data, options, handle):
        # bytes cannot change under the reader; anything else is copied once so that it cannot
        # be resized or freed while the reader points into it.
        self._source = data if isinstance(data, bytes) else bytes(data)
        return lib.pcxread_open_memory(self._source, len(self._source), options,
                                       ctypes.byref(handle))

    def _raise_source_failure(self, page=None):
        """After a call: re-raise what a file object's callback raised, as the library's I/O
        failure, or as itself when it was no Exception (KeyboardInterrupt)."""
        source = self._source
        if not isinstance(source, _FileSource) or source.failure is None:
            return
        failure, source.failure = source.failure, None
        if not isinstance(failure, Exception):
            raise failure
        raise Error(Status.IO, "the file object failed: %s: %s"
                    % (type(failure).__name__, failure), page) from failure

    def _call(self, status_of, page=None):
        """Runs status_of() (a C call on the reader) under the lock; raises its failure."""
        with self._lock:
            if not self._finalizer.alive:
                raise ValueError("the document is closed")
            status = status_of()
            reason = _native.text(lib.pcxread_message(self._handle))
            self._raise_source_failure(page)
        _check(status, lambda: reason, page, self._limit_option)

    def __len__(self):
        return lib.pcxread_page_count(self._handle) if self._finalizer.alive else 0

    def __getitem__(self, index):
        if not isinstance(index, int):
            raise TypeError("pages are numbered by int, not %s" % type(index).__name__)
        if self.closed:
            raise ValueError("the document is closed")
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("no page index %d in a file of %d page%s"
                             % (index, count, "" if count == 1 else "s"))
        page = self._pages.get(index)
        if page is None:
            info = _native.PageInfo()
            self._call(lambda: lib.pcxread_get_page_info(self._handle, index, ctypes.byref(info)),
                       index)
            page = self._pages.setdefault(index, Page(self, index, info))
        return page

    def __iter__(self):
        return (self[i] for i in range(len(self)))

    @property
    def pages(self):
        """Every page; raises at the first one whose header is refused."""
        return list(self)

    def close(self):
        """Releases the reader; the pages can no longer decode. Closing twice is fine."""
        with self._lock:
            self._finalizer()

    @property
    def closed(self):
        return not self._finalizer.alive

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "closed" if self.closed else "%d page%s" % (len(self), "" if len(self) == 1 else "s")
        return "<pcxfilter.Document %s%s, %s>" % (
            self.format.name, " %r" % self.name if self.name else "", state)


class Page:
    """One page of a Document: its size and layout as delivered, its palette, and the fields of
    its own header as the file states them."""

    def __init__(self, document, index, info):
        self._document = document
        self._info = info
        self.index = index
        self.width = info.width
        self.height = info.height
        self.kind = _KIND_OF_CODE[info.kind]
        self.bits = info.bits_per_pixel
        self.row_bytes = info.native_row_bytes
        # (red, green, blue) entries: the file's for a palette page (None when the file has
        # lost it), the gray levels of indexed8 for mono and gray pages, None for rgb and rgba.
        self.palette = [(c.red, c.green, c.blue)
                        for c in info.palette[:info.palette_entries]] or None
        self.offset = info.offset
        self.version = info.version
        self.encoding = info.encoding
        self.bits_per_plane = info.bits_per_plane
        self.planes = info.planes
        self.bytes_per_line = info.bytes_per_line
        self.palette_info = info.palette_info
        self.header_width = info.header_width
        self.header_height = info.header_height
        self.dpi = (info.horizontal_dpi, info.vertical_dpi)
        # The header's values when plausible as a resolution, else (0, 0): what to show it at.
        self.resolution = (info.resolution_x, info.resolution_y)
        self.report = None      # rows delivered, missing and cut by the last decode

    def row_bytes_of(self, form):
        """Bytes of one row in form; 0 when the page has no such form."""
        return lib.pcxread_row_bytes(ctypes.byref(self._info), _FORM_CODES[Form(form)])

    def _decode_into(self, form, buffer, size, row):
        """Decodes the page into buffer[0..size); returns and keeps (rows delivered, rows
        missing, rows cut)."""
        report = _native.Report()
        if size == 0:                       # a page of no pixels still decodes: into scratch
            buffer = ctypes.create_string_buffer(1)
        self._document._call(lambda: lib.pcxread_decode(
            self._document._handle, self.index, _FORM_CODES[form], buffer, row, size,
            ctypes.byref(report)), self.index)
        self.report = (report.rows_delivered, report.rows_missing, report.rows_cut)
        return self.report

    def _decode(self, form):
        """(the page's rows in form as bytes, the decode's report)."""
        form, row, size = self._buffer_for(form)
        buffer = ctypes.create_string_buffer(max(size, 1))
        report = self._decode_into(form, buffer, size, row)
        return buffer.raw[:size], report

    def _warn_if_cut(self, report):
        if report[1] or report[2]:
            warnings.warn(TruncatedWarning(
                "page %d ends early: %d of %d rows decoded, the rest are zeros"
                % (self.index + 1, report[0], self.height)), stacklevel=3)

    def _buffer_for(self, form):
        form = Form(form)
        row = self.row_bytes_of(form)
        if row == 0 and self.width > 0:
            if self.row_bytes_of(Form.NATIVE) == 0:
                # A layout the module delivers no rows of: the library's decode says which.
                scratch = ctypes.create_string_buffer(1)
                self._document._call(lambda: lib.pcxread_decode(
                    self._document._handle, self.index, _FORM_CODES[form], scratch, 0, 0, None),
                    self.index)
            raise Error(Status.UNSUPPORTED, "a %s page has no %s form"
                        % (self.kind.value, form.value), self.index)
        # Before the buffer is taken: a small file may claim a huge page.
        self._document._call(lambda: lib.pcxread_check_page(self._document._handle, self.index),
                             self.index)
        return form, row, row * self.height

    def to_bytes(self, form):
        """The page's rows in form, one after another, each row_bytes_of(form) long. A page
        that ends early gives zero rows for the rest and a TruncatedWarning (unless strict)."""
        data, report = self._decode(form)
        self._warn_if_cut(report)
        return data

    def to_numpy(self, form=None):
        """The page as a numpy uint8 array: (height, width) for indexed8 and gray8, (height,
        width, 3 or 4) for rgb8 and rgba8, (height, row bytes) for native. Without a form: gray8
        for mono and gray pages, rgba8 for rgba ones, rgb8 for the rest."""
        import numpy
        if form is None:
            form = {Kind.MONO: Form.GRAY8, Kind.GRAY: Form.GRAY8,
                    Kind.RGBA: Form.RGBA8}.get(self.kind, Form.RGB8)
        form, row, size = self._buffer_for(form)
        channels = _CHANNELS.get(form)
        shape = (self.height, row) if channels is None else (
            (self.height, self.width) if channels == 1 else (self.height, self.width, channels))
        array = numpy.empty(shape, dtype=numpy.uint8)
        self._warn_if_cut(self._decode_into(form, array.ctypes.data, size, row))
        return array

    def __repr__(self):
        return "<pcxfilter.Page %d: %d x %d %s, %d bits>" % (
            self.index, self.width, self.height, self.kind.value, self.bits)


def open(source, **options):
    """Opens a PCX, DCX or Ami Pro Snapshot file: a path (str or os.PathLike), the file's
    bytes, or a binary file object (read from its start). Keyword options: format (skip
    identification), strict (a page that ends early raises instead of being completed with
    zero rows), max_pixels and max_expansion (limits; None takes pcxfilter.limits', math.inf
    is none), read_buffer_kib. Raises Error with the reason."""
    return Document(source, **options)
