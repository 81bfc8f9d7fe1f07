"""The ctypes view of libpcxread: its records, its prototypes, and where the library is.

libpcxread, the module it loads and libhostutil lie beside this file in the installed package;
libpcxread finds the module beside itself and the module finds libhostutil the same way, so
nothing here searches the system's library path. Everything above the C calls is _document's.
"""
import ctypes
import os

LIBRARY_NAME = "libpcxread.so"
HERE = os.path.dirname(os.path.abspath(__file__))

# Every status but OK; the names are the header's without their prefix.
OK = 0
ERR_ARGUMENT, ERR_MEMORY, ERR_MODULE, ERR_IO, ERR_FORMAT, ERR_REFUSED = 1, 2, 3, 4, 5, 6
ERR_UNSUPPORTED, ERR_LIMIT, ERR_TRUNCATED, ERR_PAGE, ERR_BUFFER, ERR_STOPPED = 7, 8, 9, 10, 11, 12

STRICT = 1
UINT32_MAX = 0xFFFFFFFF
UINT64_MAX = 0xFFFFFFFFFFFFFFFF
IDENTIFY_BYTES = 128                # PCXREAD_IDENTIFY_BYTES
MESSAGE_BYTES = 1024                # room for an open failure's reason, which names a path


class _Record(ctypes.Structure):
    """A record that begins with its struct_size, set to this layout's size on creation: the
    library reads and writes it only that far."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.struct_size = ctypes.sizeof(self)


class Options(_Record):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("module_path", ctypes.c_char_p),
        ("format", ctypes.c_int),
        ("flags", ctypes.c_uint32),
        ("max_pixels", ctypes.c_uint64),
        ("max_expansion", ctypes.c_uint32),
        ("read_buffer_kib", ctypes.c_uint32),
        ("error_message", ctypes.c_void_p),
        ("error_message_size", ctypes.c_size_t),
    ]


READ_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SEEK_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int)
TELL_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)


class Io(ctypes.Structure):
    _fields_ = [("read", READ_FN), ("seek", SEEK_FN), ("tell", TELL_FN), ("user", ctypes.c_void_p)]


class Color(ctypes.Structure):
    _fields_ = [("red", ctypes.c_uint8), ("green", ctypes.c_uint8), ("blue", ctypes.c_uint8)]


class PageInfo(_Record):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("kind", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_uint32),
        ("native_row_bytes", ctypes.c_size_t),
        ("palette_entries", ctypes.c_uint32),
        ("palette", Color * 256),
        ("offset", ctypes.c_uint64),
        ("version", ctypes.c_uint8),
        ("encoding", ctypes.c_uint8),
        ("bits_per_plane", ctypes.c_uint8),
        ("planes", ctypes.c_uint8),
        ("bytes_per_line", ctypes.c_uint16),
        ("palette_info", ctypes.c_uint16),
        ("header_width", ctypes.c_int32),
        ("header_height", ctypes.c_int32),
        ("horizontal_dpi", ctypes.c_uint16),
        ("vertical_dpi", ctypes.c_uint16),
        ("xmin", ctypes.c_uint16),
        ("ymin", ctypes.c_uint16),
        ("xmax", ctypes.c_uint16),
        ("ymax", ctypes.c_uint16),
        ("palette_source", ctypes.c_int),
        ("layout", ctypes.c_char * 32),
        ("resolution_x", ctypes.c_uint16),
        ("resolution_y", ctypes.c_uint16),
    ]


class Report(_Record):
    _fields_ = [("struct_size", ctypes.c_uint32), ("rows_delivered", ctypes.c_uint32),
                ("rows_missing", ctypes.c_uint32), ("rows_cut", ctypes.c_uint32)]


# The C layout on x86-64 and AArch64 alike; a mismatch here would read every field wrong. A
# check, not an assert, so that it holds under python -O too.
if not (ctypes.sizeof(Color) == 3 and ctypes.sizeof(PageInfo) == 888
        and PageInfo.offset.offset == 808 and PageInfo.header_width.offset == 824
        and PageInfo.layout.offset == 848 and PageInfo.resolution_y.offset == 882
        and ctypes.sizeof(Options) == 56 and ctypes.sizeof(Report) == 16):
    raise ImportError("pcxfilter's view of libpcxread's records does not match this platform's "
                      "C layout (PageInfo is %d bytes, not 888)" % ctypes.sizeof(PageInfo))


def _load():
    lib = ctypes.CDLL(os.path.join(HERE, LIBRARY_NAME))
    reader = ctypes.c_void_p
    status = ctypes.c_int
    prototypes = {
        "pcxread_version": (ctypes.c_char_p, []),
        "pcxread_strerror": (ctypes.c_char_p, [status]),
        "pcxread_identify": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t]),
        "pcxread_open_path": (status, [ctypes.c_char_p, ctypes.POINTER(Options),
                                       ctypes.POINTER(reader)]),
        "pcxread_open_memory": (status, [ctypes.c_void_p, ctypes.c_size_t,
                                         ctypes.POINTER(Options), ctypes.POINTER(reader)]),
        "pcxread_open_callbacks": (status, [ctypes.POINTER(Io), ctypes.POINTER(Options),
                                            ctypes.POINTER(reader)]),
        "pcxread_close": (None, [reader]),
        "pcxread_file_format": (ctypes.c_int, [reader]),
        "pcxread_page_count": (ctypes.c_uint32, [reader]),
        "pcxread_get_page_info": (status, [reader, ctypes.c_uint32, ctypes.POINTER(PageInfo)]),
        "pcxread_check_page": (status, [reader, ctypes.c_uint32]),
        "pcxread_row_bytes": (ctypes.c_size_t, [ctypes.POINTER(PageInfo), ctypes.c_int]),
        "pcxread_decode": (status, [reader, ctypes.c_uint32, ctypes.c_int, ctypes.c_void_p,
                                    ctypes.c_size_t, ctypes.c_size_t, ctypes.POINTER(Report)]),
        "pcxread_message": (ctypes.c_char_p, [reader]),
    }
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


lib = _load()


def text(raw):
    """A reason from the library as str; a path in it may be in any encoding."""
    return raw.decode("utf-8", "replace") if raw else ""
