/* shim.c: the narrow C face of pcxread that the JavaScript package calls in WebAssembly.
   JavaScript reads no pcxread struct: each call copies what it learnt into the shim's own flat
   record (numbers as doubles at fixed indexes, the palette as 768 bytes, the message as text),
   so a change to pcxread's structs is absorbed here. Bytes come in through pcxread's callbacks,
   each read one call of the imported pcxjs.read at an absolute position; rows go out through
   pcxjs.rows a band at a time, so no whole picture is ever held in the wasm heap. */
#include "pcxread/pcxread.h"

#include <stdlib.h>
#include <string.h>

#define PCXJS_EXPORT(name) __attribute__((export_name(#name)))
#define PCXJS_IMPORT(name) __attribute__((import_module("pcxjs"), import_name(#name)))

/* Up to size bytes of source at position into buffer: the count, 0 at the end, -1 on failure.
   The one import that may suspend the wasm (a Blob is read asynchronously). */
PCXJS_IMPORT(read) extern int32_t pcxjs_read(uint32_t source, double position, void *buffer,
                                             int32_t size);
/* Rows first to first + count - 1 of the picture being decoded into sink, each rowBytes long,
   one after another at rows, valid during the call only. 0 to go on, anything else to stop. */
PCXJS_IMPORT(rows) extern int32_t pcxjs_rows(uint32_t sink, uint32_t first, uint32_t count,
                                             const uint8_t *rows, uint32_t rowBytes);

/* The facts of one page (and of the last decode), at these indexes of Facts. The JavaScript
   side names the same indexes (FACTS in src/instance.js); only ever append. */
enum {
    FactWidth, FactHeight, FactKind, FactBitsPerPixel, FactNativeRowBytes, FactPaletteEntries,
    FactOffset, FactVersion, FactEncoding, FactBitsPerPlane, FactPlanes, FactBytesPerLine,
    FactPaletteInfo, FactHeaderWidth, FactHeaderHeight, FactHorizontalDpi, FactVerticalDpi,
    FactRowsDelivered, FactRowsMissing, FactRowsCut,
    FactXmin, FactYmin, FactXmax, FactYmax, FactPaletteSource, FactResolutionX, FactResolutionY,
    FactRowBytesOfForm,         /* five facts: pcxread_row_bytes of each pcxread_form, 0 to 4 */
    FactRowBytesOfLastForm = FactRowBytesOfForm + 4,
    FactVerdict, FactFindingCount,              /* of the last pcxjs_validate */
    FactFindingSeverity, FactFindingPage,       /* of the last pcxjs_finding */
    FactCount
};

typedef struct PcxJs {
    pcxread *Reader;            /* NULL until pcxjs_open succeeds */
    uint32_t Source;            /* the JavaScript side's number for the bytes */
    uint64_t Size;              /* bytes of the source */
    uint64_t Position;          /* of the callback stream; may lie past the end */
    double Facts[FactCount];
    uint8_t Palette[768];       /* red, green, blue of each entry; zero past the entries */
    char Layout[32];            /* the stored layout in words: "1 bit in 4 planes" */
    char Message[512];          /* the reason of the last failure, "" after a success */
    char FindingCode[64];       /* of the last pcxjs_finding: "bytes-per-line-odd" */
    char FindingText[512];      /* its message */
} PcxJs;

/* Where a suspended call keeps its frames (asyncify's save area): two pointers, where the saved
   data goes next and where the space ends, then the space. One call at a time is suspended per
   instance; a deeper stack than the space holds traps, which the JavaScript side reports. */
static struct {
    uint32_t Start, End;
    uint8_t Space[16384];
} AsyncData;

static int64_t StreamRead(void *user, void *buffer, size_t size)
{
    PcxJs *js = (PcxJs *)user;
    if (js->Position >= js->Size || size == 0)
        return 0;
    uint64_t count = js->Size - js->Position;
    if (count > size)
        count = size;
    if (count > (1u << 30))
        count = 1u << 30;
    const int32_t got = pcxjs_read(js->Source, (double)js->Position, buffer, (int32_t)count);
    if (got < 0 || (uint64_t)got > count)
        return -1;
    js->Position += (uint64_t)got;
    return got;
}

static int StreamSeek(void *user, int64_t offset, int whence)
{
    PcxJs *js = (PcxJs *)user;
    const int64_t base = whence == 0 ? 0 : whence == 1 ? (int64_t)js->Position : (int64_t)js->Size;
    if (whence < 0 || whence > 2 || (offset < 0 && -offset > base))
        return -1;
    js->Position = (uint64_t)(base + offset);
    return 0;
}

static int64_t StreamTell(void *user) { return (int64_t)((PcxJs *)user)->Position; }

static void Remember(PcxJs *js, const char *message)
{
    strncpy(js->Message, message != NULL ? message : "", sizeof js->Message - 1);
    js->Message[sizeof js->Message - 1] = '\0';
}

/* A status, with the reader's reason (or the status's own words when it gave none). */
static int Outcome(PcxJs *js, pcxread_status status)
{
    if (status == PCXREAD_OK)
        js->Message[0] = '\0';
    else {
        const char *reason = js->Reader != NULL ? pcxread_message(js->Reader) : "";
        Remember(js, reason[0] != '\0' ? reason : pcxread_strerror(status));
    }
    return (int)status;
}

/* A limit from JavaScript: negative or infinite means none, 0 the default. */
static uint64_t Limit64(double value)
{
    if (value < 0 || value >= 18446744073709551615.0)
        return UINT64_MAX;
    return (uint64_t)value;
}

static uint32_t Limit32(double value)
{
    if (value < 0 || value >= 4294967295.0)
        return UINT32_MAX;
    return (uint32_t)value;
}

PCXJS_EXPORT(pcxjs_new) PcxJs *pcxjs_new(uint32_t source, double size)
{
    PcxJs *js = (PcxJs *)calloc(1, sizeof(PcxJs));
    if (js != NULL) {
        js->Source = source;
        js->Size = size > 0 ? (uint64_t)size : 0;
    }
    return js;
}

PCXJS_EXPORT(pcxjs_free) void pcxjs_free(PcxJs *js)
{
    if (js != NULL)
        pcxread_close(js->Reader);
    free(js);
}

PCXJS_EXPORT(pcxjs_open) int pcxjs_open(PcxJs *js, uint32_t format, uint32_t flags, double maxPixels,
                             double maxExpansion, uint32_t readBufferKiB)
{
    pcxread_options options;
    pcxread_default_options(&options);
    options.format = (pcxread_format)format;
    options.flags = flags;
    options.max_pixels = Limit64(maxPixels);
    options.max_expansion = Limit32(maxExpansion);
    options.read_buffer_kib = readBufferKiB;
    options.error_message = js->Message;
    options.error_message_size = sizeof js->Message;
    pcxread_io io;
    io.read = StreamRead;
    io.seek = StreamSeek;
    io.tell = StreamTell;
    io.user = js;
    js->Message[0] = '\0';
    const pcxread_status status = pcxread_open_callbacks(&io, &options, &js->Reader);
    if (status != PCXREAD_OK && js->Message[0] == '\0')
        Remember(js, pcxread_strerror(status));
    return (int)status;
}

PCXJS_EXPORT(pcxjs_format) uint32_t pcxjs_format(const PcxJs *js) { return (uint32_t)pcxread_file_format(js->Reader); }

PCXJS_EXPORT(pcxjs_page_count) uint32_t pcxjs_page_count(const PcxJs *js) { return pcxread_page_count(js->Reader); }

/* Fills the facts and the palette of page; a failure leaves them zero. */
PCXJS_EXPORT(pcxjs_page) int pcxjs_page(PcxJs *js, uint32_t page)
{
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    const pcxread_status status = pcxread_get_page_info(js->Reader, page, &info);
    memset(js->Facts, 0, sizeof js->Facts);
    memset(js->Palette, 0, sizeof js->Palette);
    memset(js->Layout, 0, sizeof js->Layout);
    if (status == PCXREAD_OK) {
        double *f = js->Facts;
        f[FactWidth] = info.width;
        f[FactHeight] = info.height;
        f[FactKind] = info.kind;
        f[FactBitsPerPixel] = info.bits_per_pixel;
        f[FactNativeRowBytes] = (double)info.native_row_bytes;
        f[FactPaletteEntries] = info.palette_entries;
        f[FactOffset] = (double)info.offset;
        f[FactVersion] = info.version;
        f[FactEncoding] = info.encoding;
        f[FactBitsPerPlane] = info.bits_per_plane;
        f[FactPlanes] = info.planes;
        f[FactBytesPerLine] = info.bytes_per_line;
        f[FactPaletteInfo] = info.palette_info;
        f[FactHeaderWidth] = info.header_width;
        f[FactHeaderHeight] = info.header_height;
        f[FactHorizontalDpi] = info.horizontal_dpi;
        f[FactVerticalDpi] = info.vertical_dpi;
        f[FactXmin] = info.xmin;
        f[FactYmin] = info.ymin;
        f[FactXmax] = info.xmax;
        f[FactYmax] = info.ymax;
        f[FactPaletteSource] = info.palette_source;
        f[FactResolutionX] = info.resolution_x;
        f[FactResolutionY] = info.resolution_y;
        memcpy(js->Layout, info.layout, sizeof js->Layout - 1);
        for (int form = PCXREAD_FORM_NATIVE; form <= PCXREAD_FORM_GRAY8; ++form)
            f[FactRowBytesOfForm + form] = (double)pcxread_row_bytes(&info, (pcxread_form)form);
        for (uint32_t i = 0; i < info.palette_entries && i < 256; ++i) {
            js->Palette[3 * i] = info.palette[i].red;
            js->Palette[3 * i + 1] = info.palette[i].green;
            js->Palette[3 * i + 2] = info.palette[i].blue;
        }
    }
    return Outcome(js, status);
}

/* Whether decoding page passes the reader's limits, before the caller takes its memory. */
PCXJS_EXPORT(pcxjs_check) int pcxjs_check(PcxJs *js, uint32_t page)
{
    return Outcome(js, pcxread_check_page(js->Reader, page));
}

/* Rows gathered into a band, so that JavaScript is called once per band, not per row: a call
   across costs as much as copying a few kilobytes. */
typedef struct Band {
    uint32_t Sink;
    uint8_t *Rows;
    size_t RowBytes;
    uint32_t Capacity;          /* rows the band holds */
    uint32_t First, Count;      /* the rows it holds now */
} Band;

enum { BandBytes = 256 * 1024 };

static int FlushBand(Band *band)
{
    const uint32_t count = band->Count;
    band->First += count;
    band->Count = 0;
    return count == 0 ? 0 : pcxjs_rows(band->Sink, band->First - count, count, band->Rows,
                                       (uint32_t)band->RowBytes);
}

static int TakeRow(void *user, uint32_t y, const uint8_t *row, size_t bytes)
{
    Band *band = (Band *)user;
    (void)y;                    /* rows come in order from 0 */
    if (band->Rows == NULL) {
        band->RowBytes = bytes;
        band->Capacity = bytes >= BandBytes ? 1 : (uint32_t)(BandBytes / bytes);
        band->Rows = (uint8_t *)malloc(band->Capacity * bytes);
        if (band->Rows == NULL)
            return pcxjs_rows(band->Sink, y, 1, row, (uint32_t)bytes);  /* unbanded, then */
    }
    memcpy(band->Rows + band->Count * band->RowBytes, row, bytes);
    if (++band->Count < band->Capacity)
        return 0;
    return FlushBand(band);
}

/* Decodes page in form, row by row into sink; the report lands in the facts. */
PCXJS_EXPORT(pcxjs_decode) int pcxjs_decode(PcxJs *js, uint32_t page, uint32_t form, uint32_t sink)
{
    pcxread_report report;
    pcxread_init_report(&report);
    Band band = {sink, NULL, 0, 0, 0, 0};
    pcxread_status status = pcxread_decode_rows(js->Reader, page, (pcxread_form)form, TakeRow,
                                                &band, &report);
    if (band.Rows != NULL && FlushBand(&band) != 0 && status == PCXREAD_OK)
        status = PCXREAD_ERR_STOPPED;
    free(band.Rows);
    js->Facts[FactRowsDelivered] = report.rows_delivered;
    js->Facts[FactRowsMissing] = report.rows_missing;
    js->Facts[FactRowsCut] = report.rows_cut;
    return Outcome(js, status);
}

/* Examines the whole file (pcxread_validate): the verdict and the number of findings land in
   the facts. */
PCXJS_EXPORT(pcxjs_validate) int pcxjs_validate(PcxJs *js)
{
    pcxread_verdict verdict = PCXREAD_VERDICT_VALID;
    const pcxread_status status = pcxread_validate(js->Reader, &verdict);
    js->Facts[FactVerdict] = verdict;
    js->Facts[FactFindingCount] = status == PCXREAD_OK ? pcxread_finding_count(js->Reader) : 0;
    return Outcome(js, status);
}

/* Finding index of the last pcxjs_validate: its severity and page (from 1, 0 for the file) in
   the facts, its code and message in the finding texts. */
PCXJS_EXPORT(pcxjs_finding) int pcxjs_finding(PcxJs *js, uint32_t index)
{
    pcxread_finding finding;
    memset(&finding, 0, sizeof finding);
    finding.struct_size = (uint32_t)sizeof finding;
    const pcxread_status status = pcxread_get_finding(js->Reader, index, &finding);
    js->Facts[FactFindingSeverity] = status == PCXREAD_OK ? finding.severity : 0;
    js->Facts[FactFindingPage] = status == PCXREAD_OK ? finding.page : 0;
    js->FindingCode[0] = js->FindingText[0] = '\0';
    if (status == PCXREAD_OK) {
        strncat(js->FindingCode, finding.code != NULL ? finding.code : "", sizeof js->FindingCode - 1);
        strncat(js->FindingText, finding.message != NULL ? finding.message : "", sizeof js->FindingText - 1);
    }
    return Outcome(js, status);
}

PCXJS_EXPORT(pcxjs_facts) const double *pcxjs_facts(const PcxJs *js) { return js->Facts; }
PCXJS_EXPORT(pcxjs_palette) const uint8_t *pcxjs_palette(const PcxJs *js) { return js->Palette; }
PCXJS_EXPORT(pcxjs_message) const char *pcxjs_message(const PcxJs *js) { return js->Message; }
PCXJS_EXPORT(pcxjs_layout) const char *pcxjs_layout(const PcxJs *js) { return js->Layout; }
PCXJS_EXPORT(pcxjs_finding_code) const char *pcxjs_finding_code(const PcxJs *js) { return js->FindingCode; }
PCXJS_EXPORT(pcxjs_finding_text) const char *pcxjs_finding_text(const PcxJs *js) { return js->FindingText; }

/* The format's MIME type and its registry identifier for a first page of this PCX Version,
   pcxread's; "" where there is none. */
PCXJS_EXPORT(pcxjs_format_mime) const char *pcxjs_format_mime(uint32_t format)
{
    const char *mime = pcxread_format_mime((pcxread_format)format);
    return mime != NULL ? mime : "";
}

PCXJS_EXPORT(pcxjs_format_puid) const char *pcxjs_format_puid(uint32_t format, uint32_t version)
{
    const char *puid = pcxread_format_puid((pcxread_format)format, (uint8_t)version);
    return puid != NULL ? puid : "";
}
PCXJS_EXPORT(pcxjs_version) const char *pcxjs_version(void) { return pcxread_version(); }
PCXJS_EXPORT(pcxjs_fact_count) uint32_t pcxjs_fact_count(void) { return FactCount; }

/* The first bytes of a file for pcxjs_identify, written there by the JavaScript side. */
static uint8_t IdentifyHead[PCXREAD_IDENTIFY_BYTES];

PCXJS_EXPORT(pcxjs_identify_head) uint8_t *pcxjs_identify_head(void) { return IdentifyHead; }

/* The format of a file whose first size bytes are in IdentifyHead, or 0. */
PCXJS_EXPORT(pcxjs_identify) uint32_t pcxjs_identify(uint32_t size)
{
    return (uint32_t)pcxread_identify(IdentifyHead, size < sizeof IdentifyHead ? size : sizeof IdentifyHead);
}

/* The suspended call's save area, emptied: its two pointers set for the whole space. Called
   before each suspension; the resumption takes the area as the suspension left it. */
PCXJS_EXPORT(pcxjs_async_data) void *pcxjs_async_data(void)
{
    AsyncData.Start = (uint32_t)(uintptr_t)AsyncData.Space;
    AsyncData.End = (uint32_t)(uintptr_t)(AsyncData.Space + sizeof AsyncData.Space);
    return &AsyncData;
}
