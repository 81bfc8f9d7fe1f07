/* pcxread.h: the one-call way to read PCX, DCX and Ami Pro Snapshot pictures.
   A reader loads the pcxfilter module (beside libpcxread unless a path is given), opens one file
   from a path, from memory or from the caller's own callbacks, and decodes its pages into the
   caller's buffer or row by row. C99 and C++; includes only <stddef.h>, <stdint.h> and the
   generated pcxfilter/version.h.
   Separate readers may be used from separate threads at once, readers of the same file among
   them (each opened by its path, or over the same bytes in memory), so that the pages of one
   file can be decoded side by side, a reader each; one reader is not to be shared between
   threads without the caller's own lock.

   Growing without breaking callers: pcxread_options, pcxread_page_info and pcxread_report each
   begin with uint32_t struct_size, the caller's sizeof of the record it was built with.
   pcxread_default_options sets it for options; pcxread_init_page_info and pcxread_init_report
   set it for the other two (or set it yourself) before the call. The library reads and writes
   a record only within its struct_size: a newer library leaves the fields an older caller does
   not know alone, an older library zeroes the newer caller's fields it does not know (and
   refuses options that set one). A struct_size smaller than the record of version 1.0, or
   larger than 16384 (never set: no record will grow that far), is refused with
   PCXREAD_ERR_ARGUMENT. New fields are only ever appended at the end of a record;
   whoever appends one regenerates the stored ABI (scripts/abi-baseline), which the tests
   compare with the built library. */
#ifndef PCXREAD_PCXREAD_H
#define PCXREAD_PCXREAD_H

#include <stddef.h>
#include <stdint.h>

#include "pcxfilter/version.h"

/** @file pcxread.h
    @brief The public C library over the pcxfilter module: open, inspect, decode. */

/** Marks the library's exported symbols; everything else in it is hidden. */
#if defined(_WIN32)
#  if defined(PCXREAD_BUILDING)
#    define PCXREAD_API __declspec(dllexport)
#  else
#    define PCXREAD_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define PCXREAD_API __attribute__((visibility("default")))
#else
#  define PCXREAD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One open file. Opaque; made by a pcxread_open_ call, released by pcxread_close. */
typedef struct pcxread pcxread;

/** What every call returns. PCXREAD_OK is 0; every other value is a failure. */
typedef enum pcxread_status {
    PCXREAD_OK = 0,                 /**< done */
    PCXREAD_ERR_ARGUMENT = 1,       /**< a null pointer, a bad form, a stride too small, a
                                         record's struct_size too small */
    PCXREAD_ERR_MEMORY = 2,         /**< an allocation failed (the library's or the module's) */
    PCXREAD_ERR_MODULE = 3,         /**< the module could not be loaded or lacks an entry point */
    PCXREAD_ERR_IO = 4,             /**< the file could not be opened, read, sought or told:
                                         at any call that reads, "cannot read: " and the
                                         system's reason, never taken for an end of data */
    PCXREAD_ERR_FORMAT = 5,         /**< the data is none of the three formats */
    PCXREAD_ERR_REFUSED = 6,        /**< the module refused the page's header */
    PCXREAD_ERR_UNSUPPORTED = 7,    /**< the page has no picture in the asked form */
    PCXREAD_ERR_LIMIT = 8,          /**< the page claims more than a limit allows */
    PCXREAD_ERR_TRUNCATED = 9,      /**< the page ends early (only with PCXREAD_STRICT) */
    PCXREAD_ERR_PAGE = 10,          /**< no page of that number */
    PCXREAD_ERR_BUFFER = 11,        /**< the caller's buffer is smaller than the page needs */
    PCXREAD_ERR_STOPPED = 12        /**< the row callback asked to stop */
} pcxread_status;

/** The three formats, by the file id the module knows them by; 0 is none of them. */
typedef enum pcxread_format {
    PCXREAD_FORMAT_NONE = 0,
    PCXREAD_FORMAT_PCX = 1502,
    PCXREAD_FORMAT_DCX = 1539,
    PCXREAD_FORMAT_AMI = 5002       /**< Ami Pro Snapshot */
} pcxread_format;

/** What a page holds, as the module delivers it. */
typedef enum pcxread_kind {
    PCXREAD_KIND_MONO = 1,          /**< 1 bit per pixel, 1 white, 0 black */
    PCXREAD_KIND_GRAY = 2,          /**< 4 or 8 bits of gray level, the highest white */
    PCXREAD_KIND_PALETTE = 3,       /**< 1, 4 or 8 bits of index into the page's palette */
    PCXREAD_KIND_RGB = 4,           /**< 24 bits: red, green, blue bytes */
    PCXREAD_KIND_RGBA = 5           /**< 32 bits: red, green, blue, alpha bytes */
} pcxread_kind;

/** The pixel forms a page can be decoded into. */
typedef enum pcxread_form {
    PCXREAD_FORM_NATIVE = 0,        /**< the delivered layout: bits_per_pixel per pixel, packed
                                         most significant bit first, rows padded to a byte */
    PCXREAD_FORM_INDEXED8 = 1,      /**< one index byte per pixel, with pcxread_get_page_info's
                                         palette (mono and gray pages get a gray palette);
                                         RGB and RGBA pages have no such form */
    PCXREAD_FORM_RGB8 = 2,          /**< three bytes per pixel; alpha is dropped */
    PCXREAD_FORM_RGBA8 = 3,         /**< four bytes per pixel; 255 where the page has no alpha */
    PCXREAD_FORM_GRAY8 = 4          /**< one byte per pixel; colours by (299 R + 587 G + 114 B)
                                         / 1000, rounded */
} pcxread_form;

/** Flags of pcxread_options. */
enum {
    PCXREAD_STRICT = 1              /**< a page that ends early fails with PCXREAD_ERR_TRUNCATED
                                         instead of being completed with zero rows */
};

/** Defaults of the limits; 0 in pcxread_options selects them. */
#define PCXREAD_DEFAULT_MAX_PIXELS ((uint64_t)1 << 28)  /**< 268,435,456 pixels per page */
#define PCXREAD_DEFAULT_MAX_EXPANSION 64u               /**< stored line bytes per file byte */
/** The largest read_buffer_kib, just under 2 GiB; a larger one is refused. */
#define PCXREAD_MAX_READ_BUFFER_KIB 2097151u
/** The bytes of a file pcxread_identify looks at (a PCX header); fewer are fine for a shorter
    file. */
#define PCXREAD_IDENTIFY_BYTES 128u

/** How a reader is opened. Start from pcxread_default_options; every zero field means its
    default. The record is read during the pcxread_open_ call only, within struct_size; one
    whose struct_size is too small is refused before anything else is read (its error_message
    is not written). A format, flags or read_buffer_kib outside what is documented is refused
    with PCXREAD_ERR_ARGUMENT. */
typedef struct pcxread_options {
    uint32_t struct_size;           /**< sizeof(pcxread_options), set by pcxread_default_options */
    const char *module_path;        /**< the module to load; NULL: the one beside libpcxread.
                                         Loaded by the first reader that names it and kept
                                         for the rest of the process */
    pcxread_format format;          /**< NONE: identify the data by its first bytes; else the
                                         PCX, DCX or AMI the data is read as */
    uint32_t flags;                 /**< PCXREAD_STRICT, or 0; no other bit */
    uint64_t max_pixels;            /**< width x height a page may claim; UINT64_MAX: none */
    /** Stored line bytes (planes x bytes per line x lines) a page may claim per byte it occupies
        in the file. A complete run-length page needs at most 32; a plain one 1. UINT32_MAX:
        none. */
    uint32_t max_expansion;
    uint32_t read_buffer_kib;       /**< the module's read buffer, at most
                                         PCXREAD_MAX_READ_BUFFER_KIB; 0: the module's own */
    /** Where a failing pcxread_open_ call writes its reason, a zero-terminated line cut to fit;
        NULL or a size of 0: nowhere. An open reader gives its reasons by pcxread_message. */
    char *error_message;
    size_t error_message_size;      /**< bytes at error_message, its zero included */
} pcxread_options;

/** The caller's own stream for pcxread_open_callbacks. Every call gets user first. A routine
    that fails makes the pcxread call it came from fail with PCXREAD_ERR_IO; when it leaves
    errno set, its text is the reason ("cannot read: Connection reset by peer"). */
typedef struct pcxread_io {
    /** Reads up to size bytes at the current position into buffer; returns the count read,
        0 at the end of the data, -1 on failure. Short reads are fine. */
    int64_t (*read)(void *user, void *buffer, size_t size);
    /** Moves to offset from the start (whence 0), the current position (1) or the end (2);
        returns 0, or -1 on failure. Positions past the end are allowed and read nothing. */
    int (*seek)(void *user, int64_t offset, int whence);
    /** The current position from the start, or -1 on failure. */
    int64_t (*tell)(void *user);
    void *user;                     /**< the caller's own, passed first to every call */
} pcxread_io;

/** One entry of a palette. */
typedef struct pcxread_color {
    uint8_t red;                    /**< 0 to 255 */
    uint8_t green;                  /**< 0 to 255 */
    uint8_t blue;                   /**< 0 to 255 */
} pcxread_color;

/** Where a page's palette comes from, as the module chose it for the page's layout. */
typedef enum pcxread_palette_source {
    PCXREAD_PALETTE_NONE = 0,       /**< no palette: mono, gray and RGB pages, and the layouts
                                         the module sends no colours for */
    PCXREAD_PALETTE_EIGHT = 1,      /**< the eight built-in colours */
    PCXREAD_PALETTE_DEFAULT16 = 2,  /**< the sixteen built-in colours (PCX Version 3, Ami Pro) */
    PCXREAD_PALETTE_HEADER16 = 3,   /**< sixteen colours from the page's header */
    PCXREAD_PALETTE_FIXED256 = 4,   /**< the 256 built-in colours */
    PCXREAD_PALETTE_TRAILING256 = 5 /**< 256 colours stored after the page's lines; none when
                                         their marker is missing (palette_entries 0) */
} pcxread_palette_source;

/** What a page is, from its header, the module's announcement and its palette. The library
    writes it within struct_size (see pcxread_init_page_info). */
typedef struct pcxread_page_info {
    uint32_t struct_size;           /**< sizeof(pcxread_page_info), set by the caller */
    uint32_t width;                 /**< pixels per row as delivered (0 for a header whose
                                         width is 0 or less: see header_width) */
    uint32_t height;                /**< rows */
    pcxread_kind kind;              /**< what the pixels are */
    /** Of PCXREAD_FORM_NATIVE rows: 1, 4, 8, 24 or 32. A page without rows (which
        pcxread_check_page and the decode calls refuse) has the bits the module announced for
        it, which may be any other number. */
    uint32_t bits_per_pixel;
    size_t native_row_bytes;        /**< bytes of a PCXREAD_FORM_NATIVE row */
    uint32_t palette_entries;       /**< 0 for a page without a palette, else up to 256 */
    pcxread_color palette[256];     /**< entries past palette_entries are zero */
    /* The page's own header, as the file states it. */
    uint64_t offset;                /**< where the page starts in the file */
    uint8_t version;                /**< PCX Version; 0 for Ami Pro Snapshot */
    uint8_t encoding;               /**< 1 run-length, 0 plain lines */
    uint8_t bits_per_plane;         /**< the header's bits per pixel of one plane */
    uint8_t planes;                 /**< NPlanes */
    uint16_t bytes_per_line;        /**< BytesPerLine */
    uint16_t palette_info;          /**< PaletteInfo */
    int32_t header_width;           /**< Xmax - Xmin + 1 as the header gives it, maybe <= 0 */
    int32_t header_height;          /**< Ymax - Ymin + 1 */
    uint16_t horizontal_dpi;        /**< HDpi; 0 where the format has none */
    uint16_t vertical_dpi;          /**< VDpi; 0 where the format has none */
    /* The window as the header stores it; 0 where the format has none. */
    uint16_t xmin;                  /**< Xmin */
    uint16_t ymin;                  /**< Ymin */
    uint16_t xmax;                  /**< Xmax */
    uint16_t ymax;                  /**< Ymax */
    pcxread_palette_source palette_source;  /**< where palette[] comes from; NONE for the gray
                                                 palette of mono and gray pages */
    /** The stored layout in words, zero-terminated: "8 bits in 4 planes", "1 bit in 1 plane";
        "N-bit pixels" when the page's header could not be read. */
    char layout[32];
    /* The resolution in dots per inch the page is meant to be shown at: the header's HDpi
       and VDpi when they are plausible, else both 0 (none known). */
    uint16_t resolution_x;          /**< across; 0 when none is known */
    uint16_t resolution_y;          /**< down; 0 when none is known */
} pcxread_page_info;

/** How a decode ended; every field is set by each decode call, failed or not (within
    struct_size; see pcxread_init_report). */
typedef struct pcxread_report {
    uint32_t struct_size;           /**< sizeof(pcxread_report), set by the caller */
    uint32_t rows_delivered;        /**< rows the module delivered in full */
    uint32_t rows_missing;          /**< rows after the end of the data, written as zeros */
    uint32_t rows_cut;              /**< rows the data ended in the middle of (0 or 1); their
                                         missing bytes are the module's fill, 0xFF */
    /** Palette pages: the largest palette index in the rows handed over, which may lie past
        palette_entries (a caller writing the palette decides what such pixels show); 0 for
        the other kinds. */
    uint32_t highest_index;
    /** What is wrong with a page that decoded all the same, in words, each line ended by a
        newline: "file ends early: 2 of 4 rows missing, filled with zeros", "file ends early
        inside row 2 of 4: its missing bytes are 0xFF"; "" for a complete page and after a
        failed decode. */
    char warnings[192];
} pcxread_report;

/** A row as a decode makes it: y counts from 0, bytes is the row's length in the asked form.
    The row is valid during the call only. Return 0 to go on, anything else to stop. */
typedef int (*pcxread_row_callback)(void *user, uint32_t y, const uint8_t *row, size_t bytes);

/** The library's version, as "MAJOR.MINOR.PATCH"; the same as the module's, and as
    PCXFILTER_VERSION_STRING of the headers the caller was built with, unless another library
    was installed since. */
PCXREAD_API const char *pcxread_version(void);

/** A line in words for a status, never NULL: "the module refused the page's header", ... */
PCXREAD_API const char *pcxread_strerror(pcxread_status status);

/** Fills struct_size bytes at options with the defaults (every field zero or NULL) and sets
    options->struct_size to struct_size: what pcxread_default_options calls with the caller's
    sizeof, for bindings that cannot use the inline (Python's ctypes). Nothing is written for
    a struct_size below 4. */
PCXREAD_API void pcxread_init_options(pcxread_options *options, size_t struct_size);

/** Fills options with the defaults and its struct_size with the caller's sizeof. */
static inline void pcxread_default_options(pcxread_options *options)
{
    pcxread_init_options(options, sizeof *options);
}

/** Sets info->struct_size to the caller's sizeof before pcxread_get_page_info fills it. */
static inline void pcxread_init_page_info(pcxread_page_info *info)
{
    info->struct_size = (uint32_t)sizeof *info;
}

/** Sets report->struct_size to the caller's sizeof before a decode call fills it. */
static inline void pcxread_init_report(pcxread_report *report)
{
    report->struct_size = (uint32_t)sizeof *report;
}

/** The format of a file that starts with head[0..size), or PCXREAD_FORMAT_NONE. Opens and
    loads nothing. Give PCXREAD_IDENTIFY_BYTES (or the whole of a shorter file): the fields
    past size are not judged, so a short prefix may take another program's file for one of the
    three, as the first four bytes of a dBase memo file can look like a PCX header. */
PCXREAD_API pcxread_format pcxread_identify(const void *head, size_t size);

/** Opens the file at path for reading. options may be NULL (the defaults).
    Returns PCXREAD_OK with *out set, or an error with *out NULL and nothing held. */
PCXREAD_API pcxread_status pcxread_open_path(const char *path, const pcxread_options *options,
                                             pcxread **out);

/** Opens data[0..size) without copying it; data must outlive the reader.
    Returns PCXREAD_OK or an error; on error *out is NULL and nothing is held. */
PCXREAD_API pcxread_status pcxread_open_memory(const void *data, size_t size,
                                               const pcxread_options *options, pcxread **out);

/** Opens the caller's stream; *io is copied, io->user must outlive the reader. All three
    routines are needed. Returns as pcxread_open_memory. */
PCXREAD_API pcxread_status pcxread_open_callbacks(const pcxread_io *io,
                                                  const pcxread_options *options,
                                                  pcxread **out);

/** Releases the reader and all it holds; NULL is fine. Like any handle, a reader must not be
    used once closed, nor closed twice: either is undefined (a use after free). The module
    stays loaded for the next reader of the process. */
PCXREAD_API void pcxread_close(pcxread *reader);

/** The format of the open file. */
PCXREAD_API pcxread_format pcxread_file_format(const pcxread *reader);

/** Pages of the file: 1 for PCX and Ami Pro Snapshot, for DCX the table's entries before its
    first 0, the end of the file or the first page's data, at most 1024 (the format's own table
    size). 0 for a DCX file that lists no page: pcxread_get_page_info of page 0 then says why
    (PCXREAD_ERR_PAGE, "the page table names no page"). Calls take a page's index, counting from
    0; messages name pages as people count them, from 1 ("no page 4" for index 3). */
PCXREAD_API uint32_t pcxread_page_count(const pcxread *reader);

/** Fills *info for page (counting from 0) without decoding its rows; info->struct_size must
    be set (pcxread_init_page_info) and stays as it was. On failure (a refused header, a page
    out of range) the rest of *info is zeroed and pcxread_message gives the reason; a
    struct_size too small is PCXREAD_ERR_ARGUMENT with nothing written. */
PCXREAD_API pcxread_status pcxread_get_page_info(pcxread *reader, uint32_t page,
                                                 pcxread_page_info *info);

/** Whether decoding page would start: the page has rows (pcxread_decode's PCXREAD_ERR_REFUSED
    or PCXREAD_ERR_UNSUPPORTED otherwise) and passes the reader's limits (pixels per page,
    output per input byte), judged from its header without decoding. Call it before taking a
    buffer sized from pcxread_get_page_info, since a small file may claim a huge page.
    PCXREAD_ERR_LIMIT (or the page's own refusal) with the reason in pcxread_message otherwise. */
PCXREAD_API pcxread_status pcxread_check_page(pcxread *reader, uint32_t page);

/** Bytes of one row of the page in form, or 0 when the page has no such form (or info's
    struct_size is too small). */
PCXREAD_API size_t pcxread_row_bytes(const pcxread_page_info *info, pcxread_form form);

/** Decodes page into buffer: row y at buffer + y * stride, each pcxread_row_bytes long;
    stride 0 means pcxread_row_bytes. buffer_size must hold (height - 1) * stride + the row
    (PCXREAD_ERR_BUFFER otherwise, and for a stride whose total no address range holds). Rows
    after the end of the data are zeros (unless PCXREAD_STRICT). report may be NULL; otherwise
    its struct_size must be set (pcxread_init_report). On failure the buffer may be partly
    written. */
PCXREAD_API pcxread_status pcxread_decode(pcxread *reader, uint32_t page, pcxread_form form,
                                          void *buffer, size_t stride, size_t buffer_size,
                                          pcxread_report *report);

/** Decodes page row by row into callback, holding one row: rows 0 to height - 1 in order,
    missing rows as zero rows (unless PCXREAD_STRICT). report may be NULL, or as for
    pcxread_decode. */
PCXREAD_API pcxread_status pcxread_decode_rows(pcxread *reader, uint32_t page, pcxread_form form,
                                               pcxread_row_callback callback, void *user,
                                               pcxread_report *report);

/** The reason for the reader's last failure, naming the field and value for a refused page;
    "" after a call that succeeded. Valid until the reader's next call. */
PCXREAD_API const char *pcxread_message(const pcxread *reader);

/** Convenience, as stb_image's load: page (from 0) of the file at path in form, with the
    default options. Returns a buffer of height rows of pcxread_row_bytes each, to release with
    pcxread_free, and sets *width and *height; NULL on failure, with *status (may be NULL) set. */
PCXREAD_API uint8_t *pcxread_load_path(const char *path, uint32_t page, pcxread_form form,
                                       uint32_t *width, uint32_t *height,
                                       pcxread_status *status);

/** The same as pcxread_load_path for data[0..size), with the same default options and limits;
    data need only live during the call. */
PCXREAD_API uint8_t *pcxread_load_memory(const void *data, size_t size, uint32_t page,
                                         pcxread_form form, uint32_t *width, uint32_t *height,
                                         pcxread_status *status);

/** Releases a buffer from pcxread_load_path or pcxread_load_memory; NULL is fine. */
PCXREAD_API void pcxread_free(void *pixels);

/* Validation, for archives that record what each file is and what is wrong with it. */

/** How bad a finding of pcxread_validate is. */
typedef enum pcxread_severity {
    PCXREAD_SEVERITY_NOTE = 1,      /**< worth recording; nothing wrong with the picture */
    PCXREAD_SEVERITY_WARNING = 2,   /**< readable, but irregular */
    PCXREAD_SEVERITY_ERROR = 3      /**< data are lost or the picture is undefined */
} pcxread_severity;

/** A file's verdict: the worst severity among its findings. */
typedef enum pcxread_verdict {
    PCXREAD_VERDICT_VALID = 0,              /**< no finding above a note */
    PCXREAD_VERDICT_VALID_WITH_WARNINGS = 1,/**< warnings, no error */
    PCXREAD_VERDICT_INVALID = 2             /**< at least one error */
} pcxread_verdict;

/** One finding. The caller sets struct_size to sizeof(pcxread_finding) before
    pcxread_get_finding; the strings stay the reader's, valid until its next pcxread_validate
    or pcxread_validate_part, or pcxread_close. */
typedef struct pcxread_finding {
    uint32_t struct_size;           /**< set by the caller: sizeof the struct it was built with */
    pcxread_severity severity;      /**< how bad it is */
    uint32_t page;                  /**< from 1; 0 for the file as a whole */
    const char *code;               /**< stable: lowercase words joined by '-', as
                                         "bytes-per-line-odd"; the manual page lists them */
    const char *message;            /**< one line in words, without the file's name */
} pcxread_finding;

/** Examines the whole file: the DCX page table, every page's header, palette and stored lines
    (rows are decoded one at a time and thrown away, so no page is held). The findings replace
    those of an earlier call. PCXREAD_OK when the file could be examined, whatever it holds, with
    *verdict set (verdict may be NULL); another status with the reason in pcxread_message when
    the stream or the module failed. The reader's limits decide which pages are decoded: a page
    they refuse is a "limit-exceeded" error finding. */
PCXREAD_API pcxread_status pcxread_validate(pcxread *reader, pcxread_verdict *verdict);

/** Examines one part of the file, so that the pages of one file can be examined side by side,
    a reader of the file each: part 0 is the file before its pages (the DCX page table), part N
    (1 to pcxread_page_count) page N's header, palette and stored lines, and part
    pcxread_page_count + 1 what is judged across the pages (whether their depths differ). The
    findings of parts 0 to pcxread_page_count + 1, taken in that order, are those of
    pcxread_validate, and the worst of their verdicts is its verdict; when a part fails, so
    would pcxread_validate (with the first failing part's reason). The findings replace those of
    an earlier call. Returns as pcxread_validate, or PCXREAD_ERR_PAGE for a part past
    pcxread_page_count + 1. A reader reads the DCX page table once, at its first part. */
PCXREAD_API pcxread_status pcxread_validate_part(pcxread *reader, uint32_t part,
                                                 pcxread_verdict *verdict);

/** Findings of the last pcxread_validate or pcxread_validate_part; 0 before any. */
PCXREAD_API uint32_t pcxread_finding_count(const pcxread *reader);

/** Fills *finding with finding index (from 0). PCXREAD_ERR_ARGUMENT for a null pointer or a
    struct_size smaller than this version's struct; PCXREAD_ERR_PAGE for an index out of range.
    Writes only within struct_size. */
PCXREAD_API pcxread_status pcxread_get_finding(const pcxread *reader, uint32_t index,
                                               pcxread_finding *finding);

/** The format registry's identifier (PUID) of a file of this format whose (first) page has this
    PCX Version: "fmt/86" to "fmt/90" for PCX 0, 2, 3, 4, 5, "x-fmt/348" for DCX; NULL where there
    is none (Ami Pro Snapshot, another version). */
PCXREAD_API const char *pcxread_format_puid(pcxread_format format, uint8_t version);

/** The MIME type pcxfilter's shared-mime-info file defines for the format:
    "image/vnd.zbrush.pcx", "image/vnd.zbrush.dcx", "image/x-amipro-snapshot"; NULL for NONE. */
PCXREAD_API const char *pcxread_format_mime(pcxread_format format);

#ifdef __cplusplus
}
#endif

#endif /* PCXREAD_PCXREAD_H */
