"""Small PCX, DCX and Ami Pro Snapshot files built from header fields and stored lines, for the
tests that need a file no encoder writes (hostile headers, cut data, odd tables)."""
import struct


def rle(line):
    """PCX run-length coding of one stored line: runs of up to 63, and a count byte before
    any single byte that would read as one."""
    out = bytearray()
    i = 0
    while i < len(line):
        run = 1
        while i + run < len(line) and line[i + run] == line[i] and run < 63:
            run += 1
        if run > 1 or line[i] >= 0xC0:
            out += bytes([0xC0 | run, line[i]])
        else:
            out.append(line[i])
        i += run
    return bytes(out)


def pcx(width=8, height=2, bits=8, planes=1, lines=None, version=5, encoding=1,
        bytes_per_line=None, palette_info=1, colormap=b"", trailing=None, xmin=0, ymin=0,
        dpi=(0, 0)):
    """A PCX file. lines: the stored lines (all planes of a row together), by default zeros;
    trailing: 768 bytes of a 256-colour palette put after the lines with its 12 marker."""
    if bytes_per_line is None:
        bytes_per_line = (width * bits + 15) // 16 * 2
    if lines is None:
        lines = [bytes(bytes_per_line * planes)] * height
    header = struct.pack("<BBBBhhhhHH", 10, version, encoding, bits, xmin, ymin, xmin + width - 1,
                         ymin + height - 1, *dpi)
    header += colormap.ljust(48, b"\0")[:48]
    header += struct.pack("<BBhH", 0, planes, bytes_per_line, palette_info)
    header = header.ljust(128, b"\0")
    body = b"".join(rle(line) for line in lines)
    if trailing is not None:
        body += b"\x0c" + trailing
    return header + body


def dcx(*pages, offsets=None):
    """A DCX file of the given PCX files; offsets replaces the page table (a 0 ends it)."""
    table_bytes = 4 + 4 * (len(pages) + 1)
    if offsets is None:
        offsets, at = [], table_bytes
        for page in pages:
            offsets.append(at)
            at += len(page)
        offsets.append(0)
    table = struct.pack("<I", 987654321) + b"".join(struct.pack("<I", o) for o in offsets)
    return table.ljust(table_bytes, b"\0") + b"".join(pages)


def ami(width=8, height=2, bits=8, planes=1, lines=None, bytes_per_line=None):
    """An Ami Pro Snapshot file: the 18-byte header, then the lines as they are."""
    if bytes_per_line is None:
        bytes_per_line = (width * bits + 7) // 8
    if lines is None:
        lines = [bytes(bytes_per_line * planes)] * height
    header = struct.pack("<2sHHHBB", b"SS", width, height, bytes_per_line, bits, planes)
    return header.ljust(18, b"\0") + b"".join(lines)


def dbase_memo(next_free_block, memos):
    """A dBase III memo file: a 512-byte header block (the next free block number, then the
    version 3 at byte 16), then a block per memo ended by two 0x1A bytes. A block number whose
    low byte is 10 starts it as a PCX header does."""
    header = struct.pack("<I", next_free_block).ljust(16, b"\0") + b"\x03"
    blocks = b"".join((memo + b"\x1a\x1a").ljust(512, b"\0") for memo in memos)
    return header.ljust(512, b"\0") + blocks
