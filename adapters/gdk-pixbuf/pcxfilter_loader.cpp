// libpixbufloader-pcxfilter: gdk-pixbuf's loader module for PCX, DCX and Ami Pro Snapshot, a
// thin translation of gdk-pixbuf's module calls into pcxread's. Decoding, limits and reasons are
// pcxread's; this file picks the pixel form, owns the pixbufs and turns statuses into GErrors.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "pcxread/pcxread.h"

#include <glib/gstdio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// ---- Errors -------------------------------------------------------------------------------

struct StatusError {
    pcxread_status Status;
    GdkPixbufError Code;
};
// A picture too big for memory or for pcxread's limits is "insufficient memory" to gdk-pixbuf,
// as its own loaders report one; bad content is a corrupt image; the rest is a plain failure.
constexpr StatusError StatusErrors[] = {
    {PCXREAD_ERR_MEMORY,      GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY},
    {PCXREAD_ERR_LIMIT,       GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY},
    {PCXREAD_ERR_FORMAT,      GDK_PIXBUF_ERROR_UNKNOWN_TYPE},
    {PCXREAD_ERR_REFUSED,     GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
    {PCXREAD_ERR_UNSUPPORTED, GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
    {PCXREAD_ERR_TRUNCATED,   GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
    {PCXREAD_ERR_PAGE,        GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
};

GdkPixbufError ErrorCodeOf(pcxread_status status)
{
    for (const StatusError& row : StatusErrors)
        if (row.Status == status)
            return row.Code;
    return GDK_PIXBUF_ERROR_FAILED;
}

// A limit's refusal names the C option that raises it, " (pcxread_options.max_pixels raises
// it)": nothing a person looking at a GTK program's dialog can set, so it is left out.
std::string WithoutOptionName(const char* reason)
{
    std::string text = reason;
    const size_t at = text.find(" (pcxread_options.");
    if (at != std::string::npos && text.find(" raises it)", at) != std::string::npos)
        text.erase(at, text.find(')', at) + 1 - at);
    return text;
}

// Sets *error (when asked for) from a failed pcxread call: the library's own reason, or its
// line for the status when it gave none. Pages are named only in files of several.
void SetStatusError(GError** error, pcxread_status status, const char* reason, uint32_t page,
                    uint32_t pageCount)
{
    const std::string text =
        WithoutOptionName(reason == nullptr || reason[0] == '\0' ? pcxread_strerror(status) : reason);
    if (pageCount > 1)
        g_set_error(error, GDK_PIXBUF_ERROR, ErrorCodeOf(status), "page %u: %s", page + 1,
                    text.c_str());
    else
        g_set_error_literal(error, GDK_PIXBUF_ERROR, ErrorCodeOf(status), text.c_str());
}

void SetReaderError(GError** error, const pcxread* reader, pcxread_status status, uint32_t page)
{
    SetStatusError(error, status, pcxread_message(reader), page, pcxread_page_count(reader));
}

// ---- Pages into pixbufs -------------------------------------------------------------------

// Pages with alpha become RGBA pixbufs, every other kind RGB: pcxread applies palettes, gray
// levels and mono (1 white) itself.
bool HasAlpha(const pcxread_page_info& info)
{
    return info.kind == PCXREAD_KIND_RGBA;
}

pcxread_form FormOf(const pcxread_page_info& info)
{
    return HasAlpha(info) ? PCXREAD_FORM_RGBA8 : PCXREAD_FORM_RGB8;
}

// A pixbuf for the page, zeroed so that no row a load has not reached shows stale memory.
// nullptr with *error set for a page without pixels or one memory cannot hold.
GdkPixbuf* NewPagePixbuf(const pcxread_page_info& info, int width, int height, uint32_t page,
                         uint32_t pageCount, GError** error)
{
    if (width <= 0 || height <= 0) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the page has no pixels (%d x %d in its header)",
                      int(info.header_width), int(info.header_height));
        SetStatusError(error, PCXREAD_ERR_REFUSED, reason, page, pageCount);
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, HasAlpha(info), 8, width, height);
    if (pixbuf == nullptr) {
        SetStatusError(error, PCXREAD_ERR_MEMORY, nullptr, page, pageCount);
        return nullptr;
    }
    std::memset(gdk_pixbuf_get_pixels(pixbuf), 0, gdk_pixbuf_get_byte_length(pixbuf));
    return pixbuf;
}

// Decodes every row of the page into pixbuf, which has the page's size and alpha. rowsShown
// rows of it have been handed to the program already; a page that ends early fails (the
// readers are strict), and only when some of it has been shown are the rest said to be zeros.
bool DecodeInto(pcxread* reader, uint32_t page, const pcxread_page_info& info, GdkPixbuf* pixbuf,
                uint32_t rowsShown, GError** error)
{
    pcxread_report report;
    pcxread_init_report(&report);
    const pcxread_status status =
        pcxread_decode(reader, page, FormOf(info), gdk_pixbuf_get_pixels(pixbuf),
                       size_t(gdk_pixbuf_get_rowstride(pixbuf)), gdk_pixbuf_get_byte_length(pixbuf),
                       &report);
    if (status == PCXREAD_ERR_TRUNCATED) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "file ends early: %u of %u rows missing%s",
                      unsigned(info.height - report.rows_delivered), unsigned(info.height),
                      rowsShown > 0 ? ", filled with zeros" : "");
        SetStatusError(error, status, reason, page, pcxread_page_count(reader));
        return false;
    }
    if (status != PCXREAD_OK) {
        SetReaderError(error, reader, status, page);
        return false;
    }
    return true;
}

// The page decoded whole into a new pixbuf, or nullptr with *error set.
GdkPixbuf* DecodePage(pcxread* reader, uint32_t page, GError** error)
{
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    pcxread_status status = pcxread_get_page_info(reader, page, &info);
    if (status == PCXREAD_OK)   // before the pixbuf is taken: a small file may claim a huge page
        status = pcxread_check_page(reader, page);
    if (status != PCXREAD_OK) {
        SetReaderError(error, reader, status, page);
        return nullptr;
    }
    GdkPixbuf* pixbuf = NewPagePixbuf(info, int(info.width), int(info.height), page,
                                      pcxread_page_count(reader), error);
    if (pixbuf != nullptr && !DecodeInto(reader, page, info, pixbuf, 0, error))
        g_clear_object(&pixbuf);
    return pixbuf;
}

void SetIntOption(GdkPixbuf* pixbuf, const char* key, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    gdk_pixbuf_set_option(pixbuf, key, text);
}

// What a caller may want of the file beyond page 0's pixels: its size as thumbnailers record it
// ("original-width", "original-height"), the resolution where the header gives a plausible one ("x-dpi",
// "y-dpi", as gdk-pixbuf's PNG and JPEG loaders name it), and the pages: "page-count" and
// "page-sizes", each page's "WIDTHxHEIGHT" in order, separated by spaces ("?" for a page whose
// header cannot be read).
void SetFileOptions(GdkPixbuf* pixbuf, pcxread* reader, const pcxread_page_info& first)
{
    SetIntOption(pixbuf, "original-width", first.width);
    SetIntOption(pixbuf, "original-height", first.height);
    if (first.resolution_x != 0 && first.resolution_y != 0) {
        SetIntOption(pixbuf, "x-dpi", first.resolution_x);
        SetIntOption(pixbuf, "y-dpi", first.resolution_y);
    }
    const uint32_t pageCount = pcxread_page_count(reader);
    SetIntOption(pixbuf, "page-count", pageCount);
    GString* sizes = g_string_new(nullptr);
    for (uint32_t page = 0; page < pageCount; ++page) {
        pcxread_page_info info;
        pcxread_init_page_info(&info);
        if (page > 0)
            g_string_append_c(sizes, ' ');
        if (pcxread_get_page_info(reader, page, &info) == PCXREAD_OK)
            g_string_append_printf(sizes, "%ux%u", info.width, info.height);
        else
            g_string_append_c(sizes, '?');
    }
    gdk_pixbuf_set_option(pixbuf, "page-sizes", sizes->str);
    g_string_free(sizes, TRUE);
}

// ---- Whole files --------------------------------------------------------------------------

// gdk-pixbuf hands whole files over as a FILE*; pcxread reads it as the caller's stream.
int64_t ReadFile(void* user, void* buffer, size_t size)
{
    FILE* file = static_cast<FILE*>(user);
    const size_t got = std::fread(buffer, 1, size, file);
    return got == 0 && std::ferror(file) ? -1 : int64_t(got);
}

int SeekFile(void* user, int64_t offset, int whence)
{
    const int origin = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    return fseeko(static_cast<FILE*>(user), off_t(offset), origin) == 0 ? 0 : -1;
}

int64_t TellFile(void* user)
{
    return int64_t(ftello(static_cast<FILE*>(user)));
}

pcxread* OpenFile(FILE* file, GError** error)
{
    char reason[256] = "";
    pcxread_options options;
    pcxread_default_options(&options);
    // A page cut short is an error here: a pixbuf with made-up rows must not pass as the picture.
    options.flags = PCXREAD_STRICT;
    options.error_message = reason;
    options.error_message_size = sizeof reason;
    const pcxread_io io = {ReadFile, SeekFile, TellFile, file};
    pcxread* reader = nullptr;
    const pcxread_status status = pcxread_open_callbacks(&io, &options, &reader);
    if (status != PCXREAD_OK)
        SetStatusError(error, status, reason, 0, 1);
    return reader;
}

// Page 0 with the file's options, or nullptr with *error set.
GdkPixbuf* LoadFirstPage(pcxread* reader, GError** error)
{
    GdkPixbuf* pixbuf = DecodePage(reader, 0, error);
    if (pixbuf != nullptr) {
        pcxread_page_info info;
        pcxread_init_page_info(&info);
        pcxread_get_page_info(reader, 0, &info);
        SetFileOptions(pixbuf, reader, info);
    }
    return pixbuf;
}

GdkPixbuf* LoadWhole(FILE* file, GError** error)
{
    pcxread* reader = OpenFile(file, error);
    if (reader == nullptr)
        return nullptr;
    GdkPixbuf* pixbuf = LoadFirstPage(reader, error);
    pcxread_close(reader);
    return pixbuf;
}

// A DCX shows one page for each frame time when played as an animation.
constexpr float PagesPerSecond = 0.5f;

// Frames of an animation must all have its size. Pages that differ in size or alpha are each
// placed at the top left of an RGBA frame as large as the largest page, the rest transparent.
GdkPixbuf* FrameOf(GdkPixbuf* page, int width, int height, gboolean alpha)
{
    if (gdk_pixbuf_get_width(page) == width && gdk_pixbuf_get_height(page) == height &&
        gdk_pixbuf_get_has_alpha(page) == alpha)
        return GDK_PIXBUF(g_object_ref(page));
    GdkPixbuf* frame = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (frame == nullptr)
        return nullptr;
    gdk_pixbuf_fill(frame, 0);
    GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(page, FALSE, 0, 0, 0);
    if (withAlpha == nullptr) {
        g_object_unref(frame);
        return nullptr;
    }
    gdk_pixbuf_copy_area(withAlpha, 0, 0, gdk_pixbuf_get_width(page), gdk_pixbuf_get_height(page),
                         frame, 0, 0);
    g_object_unref(withAlpha);
    return frame;
}

// All frames together hold at most as many pixels as pcxread lets one page claim: a DCX table
// may name one small, highly compressed page a thousand times.
constexpr uint64_t MaxAnimationPixels = PCXREAD_DEFAULT_MAX_PIXELS;

// false with *error set when the pages together claim more pixels than an animation may hold,
// before any of them is decoded.
bool PagesFitAnimation(pcxread* reader, uint32_t pageCount, GError** error)
{
    uint64_t pixels = 0;
    for (uint32_t page = 0; page < pageCount; ++page) {
        pcxread_page_info info;
        pcxread_init_page_info(&info);
        if (pcxread_get_page_info(reader, page, &info) == PCXREAD_OK)
            pixels += uint64_t(info.width) * info.height;
    }
    if (pixels <= MaxAnimationPixels)
        return true;
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "the %u pages hold %llu pixels together, more than the %llu of an animation",
                  pageCount, (unsigned long long)pixels, (unsigned long long)MaxAnimationPixels);
    SetStatusError(error, PCXREAD_ERR_LIMIT, reason, 0, 1);
    return false;
}

// Every page as one frame; any page that fails fails the whole animation, so that no page is
// lost unnoticed.
GdkPixbufAnimation* LoadAnimation(FILE* file, GError** error)
{
    pcxread* reader = OpenFile(file, error);
    if (reader == nullptr)
        return nullptr;
    // A file of no pages fails as its page 0 does.
    const uint32_t pageCount = MAX(pcxread_page_count(reader), 1u);
    if (!PagesFitAnimation(reader, pageCount, error)) {
        pcxread_close(reader);
        return nullptr;
    }
    GPtrArray* pages = g_ptr_array_new_with_free_func(g_object_unref);
    int width = 0, height = 0;
    gboolean sameSize = TRUE, anyAlpha = FALSE, allAlpha = TRUE;
    for (uint32_t page = 0; page < pageCount; ++page) {
        GdkPixbuf* pixbuf = page == 0 ? LoadFirstPage(reader, error) : DecodePage(reader, page, error);
        if (pixbuf == nullptr)
            break;
        g_ptr_array_add(pages, pixbuf);
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        sameSize = sameSize && (page == 0 || (w == width && h == height));
        width = MAX(width, w);
        height = MAX(height, h);
        anyAlpha = anyAlpha || gdk_pixbuf_get_has_alpha(pixbuf);
        allAlpha = allAlpha && gdk_pixbuf_get_has_alpha(pixbuf);
    }
    pcxread_close(reader);
    GdkPixbufAnimation* animation = nullptr;
    if (pages->len == pageCount) {
        const gboolean alpha = sameSize && anyAlpha == allAlpha ? anyAlpha : TRUE;
        GdkPixbufSimpleAnim* simple = gdk_pixbuf_simple_anim_new(width, height, PagesPerSecond);
        gdk_pixbuf_simple_anim_set_loop(simple, TRUE);
        for (guint i = 0; i < pages->len; ++i) {
            GdkPixbuf* frame =
                FrameOf(GDK_PIXBUF(g_ptr_array_index(pages, i)), width, height, alpha);
            if (frame == nullptr) {
                SetStatusError(error, PCXREAD_ERR_MEMORY, nullptr, i, pageCount);
                g_clear_object(&simple);
                break;
            }
            gdk_pixbuf_simple_anim_add_frame(simple, frame);
            g_object_unref(frame);
        }
        animation = simple != nullptr ? GDK_PIXBUF_ANIMATION(simple) : nullptr;
    }
    g_ptr_array_unref(pages);
    return animation;
}

// ---- Incremental loading ------------------------------------------------------------------

// Data arrives in pieces of any size. pcxread reads a whole stream, so the pieces are gathered
// and the gathered prefix is decoded again from its start whenever it has grown by half since
// the last try: the work stays within a small multiple of the file's size, and each try hands
// over the rows that have become complete. The last decode, over the whole file, is the one
// that judges the data: a try's decoding errors are dropped, and a try fails the load only where
// preparing page 0 fails (the caller wants no pixels at the size, or the pixbuf cannot be made).
//
// The gathered data goes into an unlinked temporary file where one can be made, so that a file a
// program reads from disk in pieces (gdk_pixbuf_new_from_file_at_size, the thumbnailer) is not
// held in memory beside its pixbuf: 6000 x 6000 in 24 bits is 135 MB of file and 108 MB of
// pixbuf. Where no temporary file can be made, the data is gathered in memory.
struct IncrementalLoad {
    GdkPixbufModuleSizeFunc SizeFunc;
    GdkPixbufModulePreparedFunc PreparedFunc;
    GdkPixbufModuleUpdatedFunc UpdatedFunc;
    gpointer UserData;
    FILE* Spill;                // the gathered data, or nullptr: Data holds it
    GByteArray* Data;           // the gathered data when not spilled, else its first bytes
    size_t Gathered;            // bytes gathered so far
    size_t NextTryBytes;        // the gathered size at which the next try decodes the prefix
    GdkPixbuf* Pixbuf;          // page 0, once prepared; owned here
    uint32_t RowsShown;         // rows of Pixbuf already handed over through UpdatedFunc
    GError* Failure;            // what made a piece fail; later pieces fail with it too
};

// The first try waits for a whole PCX header.
constexpr size_t FirstTryBytes = 128;

// The gathered bytes as a file; nullptr with *status and reason set when pcxread refuses them.
pcxread* OpenGathered(const IncrementalLoad* load, pcxread_status* status, char* reason,
                      size_t reasonSize)
{
    pcxread_options options;
    pcxread_default_options(&options);
    options.flags = PCXREAD_STRICT;     // a prefix's decode stops where the data ends
    options.error_message = reason;
    options.error_message_size = reasonSize;
    pcxread* reader = nullptr;
    if (load->Spill != nullptr) {
        // The stream is read back from its start; its writes reach the file first.
        const pcxread_io io = {ReadFile, SeekFile, TellFile, load->Spill};
        *status = std::fflush(load->Spill) == 0 ? pcxread_open_callbacks(&io, &options, &reader)
                                                : PCXREAD_ERR_IO;
    } else {
        *status = pcxread_open_memory(load->Data->data, load->Data->len, &options, &reader);
    }
    return reader;
}

// An unlinked temporary file for the gathered data, or nullptr.
FILE* NewSpill()
{
    gchar* name = nullptr;
    const int fd = g_file_open_tmp("pcxfilter-load-XXXXXX", &name, nullptr);
    if (fd < 0)
        return nullptr;
    g_unlink(name);
    g_free(name);
    FILE* spill = fdopen(fd, "w+b");
    if (spill == nullptr)
        close(fd);
    return spill;
}

// Appends a piece to the gathered data; false when the temporary file refuses it.
bool Gather(IncrementalLoad* load, const guchar* buf, guint size)
{
    if (load->Spill == nullptr) {
        g_byte_array_append(load->Data, buf, size);
    } else {
        if (load->Data->len < PCXREAD_IDENTIFY_BYTES)
            g_byte_array_append(load->Data, buf, MIN(size, guint(PCXREAD_IDENTIFY_BYTES - load->Data->len)));
        // A try may have read from the file since the last piece: writes go at its end.
        if (fseeko(load->Spill, 0, SEEK_END) != 0 || std::fwrite(buf, 1, size, load->Spill) != size)
            return false;
    }
    load->Gathered += size;
    return true;
}

// Asks the caller for the size it wants, then prepares page 0's pixbuf. false with *error set
// when the caller wants no pixels (as gdk_pixbuf_get_file_info does, to stop the load once it
// knows the size) or the pixbuf cannot be made.
bool Prepare(IncrementalLoad* load, pcxread* reader, const pcxread_page_info& info, GError** error)
{
    int width = int(info.width), height = int(info.height);
    if (load->SizeFunc != nullptr && width > 0 && height > 0) {
        // The caller may ask for another size; gdk-pixbuf's loader scales the result itself.
        int askedWidth = width, askedHeight = height;
        load->SizeFunc(&askedWidth, &askedHeight, load->UserData);
        if (askedWidth <= 0 || askedHeight <= 0) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                                "the size asked for has no pixels");
            return false;
        }
    }
    load->Pixbuf = NewPagePixbuf(info, width, height, 0, pcxread_page_count(reader), error);
    if (load->Pixbuf == nullptr)
        return false;
    // The options wait for the whole file: a prefix may not hold every page's header yet.
    if (load->PreparedFunc != nullptr)
        load->PreparedFunc(load->Pixbuf, nullptr, load->UserData);
    return true;
}

void ShowRows(IncrementalLoad* load, uint32_t rows)
{
    if (rows <= load->RowsShown)
        return;
    if (load->UpdatedFunc != nullptr)
        load->UpdatedFunc(load->Pixbuf, 0, int(load->RowsShown), gdk_pixbuf_get_width(load->Pixbuf),
                          int(rows - load->RowsShown), load->UserData);
    load->RowsShown = rows;
}

struct RowSink {
    GdkPixbuf* Pixbuf;
    uint32_t FirstRow;          // rows before it are in the pixbuf already
};

int CopyRow(void* user, uint32_t y, const uint8_t* row, size_t bytes)
{
    const RowSink* sink = static_cast<const RowSink*>(user);
    if (y < sink->FirstRow || y >= uint32_t(gdk_pixbuf_get_height(sink->Pixbuf)))
        return 0;
    const size_t stride = size_t(gdk_pixbuf_get_rowstride(sink->Pixbuf));
    std::memcpy(gdk_pixbuf_get_pixels(sink->Pixbuf) + size_t(y) * stride, row, bytes);
    return 0;
}

// An 8-bit palette page of a PCX or DCX file keeps its palette after its lines, so rows decoded
// from a prefix would show in wrong colours; such a page is shown when the file is complete.
bool PaletteComesLast(pcxread* reader, const pcxread_page_info& info)
{
    return pcxread_file_format(reader) != PCXREAD_FORMAT_AMI && info.kind == PCXREAD_KIND_PALETTE &&
           info.bits_per_pixel == 8;
}

// One try over the gathered prefix: prepares the pixbuf once page 0's header is all there, then
// hands over the rows the prefix completes.
void TryPrefix(IncrementalLoad* load)
{
    char reason[256];
    pcxread_status status;
    pcxread* reader = OpenGathered(load, &status, reason, sizeof reason);
    if (reader == nullptr)
        return;
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    const size_t headerBytes = pcxread_file_format(reader) == PCXREAD_FORMAT_AMI ? 18 : 128;
    if (pcxread_get_page_info(reader, 0, &info) == PCXREAD_OK &&
        load->Gathered >= info.offset + headerBytes) {
        // The pixbuf waits until the data gathered so far could make the page within the
        // limits, so a small file claiming a huge page never takes its memory.
        if (load->Pixbuf == nullptr && pcxread_check_page(reader, 0) == PCXREAD_OK)
            Prepare(load, reader, info, &load->Failure);
        if (load->Pixbuf != nullptr && !PaletteComesLast(reader, info) &&
            gdk_pixbuf_get_width(load->Pixbuf) == int(info.width) &&
            gdk_pixbuf_get_height(load->Pixbuf) == int(info.height) &&
            gdk_pixbuf_get_has_alpha(load->Pixbuf) == gboolean(HasAlpha(info))) {
            RowSink sink = {load->Pixbuf, load->RowsShown};
            pcxread_report report;
            pcxread_init_report(&report);
            pcxread_decode_rows(reader, 0, FormOf(info), CopyRow, &sink, &report);
            ShowRows(load, MIN(report.rows_delivered, uint32_t(gdk_pixbuf_get_height(load->Pixbuf))));
        }
    }
    pcxread_close(reader);
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error)
{
    (void)error;
    IncrementalLoad* load = g_new0(IncrementalLoad, 1);
    load->SizeFunc = sizeFunc;
    load->PreparedFunc = preparedFunc;
    load->UpdatedFunc = updatedFunc;
    load->UserData = userData;
    load->Data = g_byte_array_new();
    load->Spill = NewSpill();
    load->NextTryBytes = FirstTryBytes;
    return load;
}

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error)
{
    IncrementalLoad* load = static_cast<IncrementalLoad*>(context);
    if (load->Failure != nullptr) {
        g_propagate_error(error, g_error_copy(load->Failure));
        return FALSE;
    }
    const size_t before = load->Gathered;
    if (!Gather(load, buf, size)) {
        g_set_error(&load->Failure, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                    "the data cannot be gathered in a temporary file: %s", g_strerror(errno));
        g_propagate_error(error, g_error_copy(load->Failure));
        return FALSE;
    }
    // The first four bytes tell most data of none of the three; the whole header, another
    // program's file that starts alike. Either fails at once.
    const auto reaches = [&](size_t bytes) { return before < bytes && load->Gathered >= bytes; };
    if ((reaches(4) || reaches(PCXREAD_IDENTIFY_BYTES)) &&
        pcxread_identify(load->Data->data, load->Data->len) == PCXREAD_FORMAT_NONE) {
        SetStatusError(&load->Failure, PCXREAD_ERR_FORMAT, nullptr, 0, 1);
        g_propagate_error(error, g_error_copy(load->Failure));
        return FALSE;
    }
    if (load->Gathered >= load->NextTryBytes) {
        TryPrefix(load);
        load->NextTryBytes = load->Gathered + load->Gathered / 2;
        if (load->Failure != nullptr) {
            g_propagate_error(error, g_error_copy(load->Failure));
            return FALSE;
        }
    }
    return TRUE;
}

// The whole file: page 0 decoded into the prepared pixbuf, every row not yet shown handed over.
bool FinishLoad(IncrementalLoad* load, GError** error)
{
    if (load->Failure != nullptr) {
        g_propagate_error(error, g_error_copy(load->Failure));
        return false;
    }
    char reason[256] = "";
    pcxread_status status;
    pcxread* reader = OpenGathered(load, &status, reason, sizeof reason);
    if (reader == nullptr) {
        SetStatusError(error, status, reason, 0, 1);
        return false;
    }
    bool done = false;
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    status = pcxread_get_page_info(reader, 0, &info);
    if (status == PCXREAD_OK && load->Pixbuf == nullptr)
        status = pcxread_check_page(reader, 0);
    if (status != PCXREAD_OK) {
        SetReaderError(error, reader, status, 0);
    } else if (load->Pixbuf == nullptr && !Prepare(load, reader, info, error)) {
        // *error is set
    } else if (gdk_pixbuf_get_width(load->Pixbuf) != int(info.width) ||
               gdk_pixbuf_get_height(load->Pixbuf) != int(info.height) ||
               gdk_pixbuf_get_has_alpha(load->Pixbuf) != gboolean(HasAlpha(info))) {
        SetStatusError(error, PCXREAD_ERR_REFUSED, "the first page's header changed while loading",
                       0, 1);
    } else if (DecodeInto(reader, 0, info, load->Pixbuf, load->RowsShown, error)) {
        SetFileOptions(load->Pixbuf, reader, info);
        ShowRows(load, uint32_t(gdk_pixbuf_get_height(load->Pixbuf)));
        done = true;
    }
    pcxread_close(reader);
    return done;
}

gboolean StopLoad(gpointer context, GError** error)
{
    IncrementalLoad* load = static_cast<IncrementalLoad*>(context);
    const bool done = FinishLoad(load, error);
    g_clear_error(&load->Failure);
    g_clear_object(&load->Pixbuf);
    g_byte_array_unref(load->Data);
    if (load->Spill != nullptr)
        std::fclose(load->Spill);
    g_free(load);
    return done;
}

// ---- What gdk-pixbuf learns of the module -------------------------------------------------

// Signatures, for gdk-pixbuf builds that pick loaders by content themselves (on Linux the shared
// MIME database decides, from the types below and pcxfilter-mime.xml). PCX: Manufacturer 10, a
// version that was written (0, 2 to 5) and Encoding 0 or 1. A prefix holds no zero byte: where
// the mask says 'z' it holds a '0' in its place. The loader itself accepts only what
// pcxread_identify accepts of the whole header, so a file these let through may still be refused.
GdkPixbufModulePattern Signatures[] = {
    {(char*)"\x0a\x05\x01", nullptr, 80}, {(char*)"\x0a\x05\x30", (char*)"  z", 80},
    {(char*)"\x0a\x04\x01", nullptr, 80}, {(char*)"\x0a\x04\x30", (char*)"  z", 80},
    {(char*)"\x0a\x03\x01", nullptr, 80}, {(char*)"\x0a\x03\x30", (char*)"  z", 80},
    {(char*)"\x0a\x02\x01", nullptr, 80}, {(char*)"\x0a\x02\x30", (char*)"  z", 80},
    {(char*)"\x0a\x30\x01", (char*)" z ", 80}, {(char*)"\x0a\x30\x30", (char*)" zz", 80},
    {(char*)"\xb1\x68\xde\x3a", nullptr, 100},   // DCX: its leading number 987654321
    {(char*)"SS", nullptr, 50},                  // Ami Pro Snapshot: two bytes only
    {nullptr, nullptr, 0},
};

const char* MimeTypes[] = {
    "image/vnd.zbrush.pcx", "image/x-pcx", "image/vnd.zbrush.dcx", "image/x-dcx", "image/x-amipro-snapshot",
    nullptr,
};

const char* Extensions[] = {"pcx", "dcx", "ami", nullptr};

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module)
{
    module->load = LoadWhole;
    module->load_animation = LoadAnimation;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info)
{
    info->name = (gchar*)"pcx";
    info->signature = Signatures;
    info->description = (gchar*)"PCX, DCX and Ami Pro Snapshot images";
    info->mime_types = (gchar**)MimeTypes;
    info->extensions = (gchar**)Extensions;
    // Loads share nothing: each has its own reader, and pcxread's readers run side by side.
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = (gchar*)"MIT";
}

} // extern "C"
