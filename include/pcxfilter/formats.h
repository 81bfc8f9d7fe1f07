/* formats.h: the facts of the three file formats the module reads, each named once, for the
   module and for any host that looks at a header itself (identification, messages). Offsets
   count from the start of a header; every multi-byte number in the files is little-endian.
   C99 and C++; includes nothing. What the module does with each field is its own business:
   the comments here say only what the files hold. */
#ifndef PCXFILTER_FORMATS_H
#define PCXFILTER_FORMATS_H

/** @file formats.h
    @brief PCX, DCX and Ami Pro Snapshot: header sizes, field offsets, run codes, palettes. */

/* ---- PCX: a 128-byte header, then the stored lines --------------------------------------- */
/** Where the PCX header's fields lie (a PCX file's first bytes, or a DCX page's). */
enum PcxHeaderPlaces {
    PcxManufacturerOffset = 0,  /**< 1 byte: PcxManufacturer */
    PcxVersionOffset = 1,       /**< 1 byte */
    PcxEncodingOffset = 2,      /**< 1 byte: PcxEncodingPlain, or 1 for run-length lines */
    PcxBitsPerPixelOffset = 3,  /**< 1 byte: bits of one sample within one plane */
    PcxXminOffset = 4,          /**< Xmin, Ymin, Xmax, Ymax: 16-bit each */
    PcxYminOffset = 6,          /**< 16-bit */
    PcxXmaxOffset = 8,          /**< 16-bit */
    PcxYmaxOffset = 10,         /**< 16-bit */
    PcxHDpiOffset = 12,         /**< HDpi, VDpi: 16-bit each */
    PcxVDpiOffset = 14,         /**< 16-bit */
    PcxHeaderPaletteOffset = 16,/**< PcxHeaderPaletteEntries red, green, blue triples: 16..63 */
    PcxReservedOffset = 64,     /**< 1 byte, unused */
    PcxNPlanesOffset = 65,      /**< 1 byte: planes per line */
    PcxBytesPerLineOffset = 66, /**< 16-bit, signed: bytes of one plane of one line */
    PcxPaletteInfoOffset = 68,  /**< 16-bit: PcxPaletteInfoGray marks gray levels */
    PcxFieldsBytes = 70,        /**< the header's bytes up to the end of PaletteInfo; 70..127
                                     are filler */
    PcxHeaderBytes = 128        /**< the first stored line starts here */
};

/** Values of PCX header fields, and the one bit pattern of the stored lines. */
enum PcxValues {
    PcxManufacturer = 10,       /**< byte 0 of every PCX header */
    PcxVersionNoPalette = 3,    /**< Version: the file stores no palette of its own */
    PcxEncodingPlain = 0,       /**< Encoding: lines stored as plain bytes, as common writers do */
    PcxPaletteInfoGray = 2,     /**< PaletteInfo: gray levels, not colours */
    PcxHeaderPaletteEntries = 16, /**< colours of the header's palette */
    /** A stored line is codes: a byte 11xxxxxx is a run, its low six bits the count (0 to 63)
        and the next byte the value; any other byte is itself, one literal. */
    PcxRunCode = 0xC0,          /**< 11xxxxxx: both top bits set */
    PcxRunCountMask = 0x3F,     /**< 00cccccc: the count of a run */
    PcxRunCountMax = 63         /**< the longest run one code stores */
};

/** The 256-colour palette stored after a page's lines: the last PcxTrailingPaletteBytes of
    the page's data, the marker byte and then PcxTrailingPaletteEntries red, green, blue
    triples. Without the marker there is no such palette. */
enum PcxTrailingPalette {
    PcxTrailingPaletteBytes = 769,      /**< 1 + 3 x 256 */
    PcxTrailingPaletteMarker = 12,      /**< the byte before the entries */
    PcxTrailingPaletteEntries = 256     /**< colours of the palette */
};

/* ---- DCX: a table of page offsets, each page a PCX file ---------------------------------- */
/** The DCX container's layout. */
enum DcxPlaces {
    DcxSignature = 987654321,   /**< 32-bit at 0: bytes B1 68 DE 3A */
    DcxPageTableOffset = 4,     /**< entry n at 4 + 4 x n: 32-bit offset of page n, 0 after
                                     the last page */
    DcxPageEntryBytes = 4       /**< bytes of one page table entry */
};

/* ---- Ami Pro Snapshot: an 18-byte header, then plain lines ------------------------------- */
/** Where the Ami Pro Snapshot header's fields lie. */
enum AmiHeaderPlaces {
    AmiSignatureByte = 0x53,    /**< 'S', in bytes 0 and 1 */
    AmiWidthOffset = 2,         /**< 16-bit: pixels per line */
    AmiHeightOffset = 4,        /**< 16-bit: lines */
    AmiBytesPerLineOffset = 6,  /**< 16-bit, signed: bytes of one plane of one line */
    AmiBitsPerPlaneOffset = 8,  /**< 1 byte: bits of one sample within one plane */
    AmiNPlanesOffset = 9,       /**< 1 byte: planes per line */
    AmiFieldsBytes = 10,        /**< the header's bytes up to the end of NPlanes */
    AmiSkippedBytes = 8,        /**< 10..17: unused */
    AmiHeaderBytes = 18         /**< the first line starts here */
};

/* ---- Palette sources --------------------------------------------------------------------- */
/** Where the colours of a palette image come from. The module chooses one per section from
    the header; a host that reads the header itself can tell which by the same rules. */
enum PaletteSources {
    PaletteNone = 0,            /**< no entries: the palette is begun and ended empty */
    PaletteDefault16 = 1,       /**< 16 built-in colours */
    PaletteHeader16 = 2,        /**< the 16 stored in the PCX header */
    PaletteTrailing256 = 3,     /**< the 256 stored after the page's lines, when marked */
    PaletteEight = 4,           /**< 8 built-in colours: one bit in each of three planes */
    PaletteFixed256 = 5         /**< 256 built-in colours */
};

#endif /* PCXFILTER_FORMATS_H */
