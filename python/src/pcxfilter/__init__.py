"""Reads PCX, DCX and Ami Pro Snapshot pictures through the pcxread library.

    import pcxfilter
    with pcxfilter.open("scan.dcx") as document:
        for page in document:
            print(page.width, page.height, page.kind, page.bits)
            pixels = page.to_bytes("rgb8")

pcxfilter.pillow.register() makes PIL.Image.open read the same files through it.
"""
from ._document import (Document, Error, Form, Format, Kind, Limits, Page, Status,
                        TruncatedWarning, identify, limits, open)
from ._native import lib as _lib, text as _text

__all__ = ["Document", "Error", "Form", "Format", "Kind", "Limits", "Page", "Status",
           "TruncatedWarning", "identify", "limits", "open", "library_version"]

__version__ = _text(_lib.pcxread_version())


def library_version():
    """The version of the libpcxread inside the package, "MAJOR.MINOR.PATCH"."""
    return _text(_lib.pcxread_version())


def __getattr__(name):
    # pcxfilter.pillow without importing it first, and without importing Pillow for those who
    # never use it.
    if name == "pillow":
        import importlib
        return importlib.import_module(".pillow", __name__)
    raise AttributeError("module %r has no attribute %r" % (__name__, name))
