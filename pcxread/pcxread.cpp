// The public C API over the host library: a reader owns its loaded module, its stream and a
// PageReader, and turns the host's statuses and reasons into pcxread_status and messages.
// Nothing here is shared between readers.
#include "pcxread/pcxread.h"

#include "forms.h"
#include "host_stream.h"
#include "identify.h"
#include "module_loader.h"
#include "page_reader.h"
#include "resolution.h"
#include "validate.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace pcxhost;

struct pcxread {
    const ModuleEntries* Module;    // the process's, kept loaded (LoadModuleOnce)
    FileStream File;
    MemoryStream Memory;
    CallbackStream Callbacks;
    HostStream* Stream;
    StreamFailure* Failure;     // the stream's record of a failed read, seek or tell; null: none can fail
    PageReader Reader;
    pcxread_format Format;
    std::string Message;
    std::vector<Finding> Findings;  // of the last pcxread_validate or pcxread_validate_part
    ValidationParts Parts;          // what pcxread_validate_part's calls share
};

namespace {

// The option names a caller knows the two limits by; Open hands them to the page reader next to
// the limit values.
const LimitNames ApiLimitNames = {"pcxread_options.max_pixels", "pcxread_options.max_expansion"};

// The records of version 1.0 end here: a smaller struct_size is refused. These stay as they
// are when a field is appended.
constexpr size_t OptionsSize10 = offsetof(pcxread_options, error_message_size) + sizeof(size_t);
constexpr size_t PageInfoSize10 = offsetof(pcxread_page_info, resolution_y) + sizeof(uint16_t);
constexpr size_t ReportSize10 = offsetof(pcxread_report, rows_cut) + sizeof(uint32_t);
// The end of the last options field this library knows: a newer caller's record may go on,
// but only with zeros (its defaults), since this library would not do what they ask. Move it
// to the new last field when appending one.
constexpr size_t OptionsKnownEnd = OptionsSize10;

// Every 64-bit target lays the records out alike (wasm32 and other 32-bit ones differ).
static_assert(sizeof(void*) != 8 || (OptionsSize10 == 56 && sizeof(pcxread_options) == 56));
static_assert(sizeof(void*) != 8 || (PageInfoSize10 == 884 && sizeof(pcxread_page_info) == 888));
static_assert(sizeof(void*) != 8 || offsetof(pcxread_page_info, width) == 4);
static_assert(sizeof(void*) != 8 || offsetof(pcxread_page_info, native_row_bytes) == 24);
static_assert(sizeof(void*) != 8 || offsetof(pcxread_page_info, offset) == 808);
static_assert(sizeof(void*) != 8 || offsetof(pcxread_page_info, xmin) == 836);
static_assert(sizeof(void*) != 8 || offsetof(pcxread_page_info, palette_source) == 844);
static_assert(sizeof(void*) != 8 || offsetof(pcxread_page_info, layout) == 848);
static_assert(sizeof(void*) != 8 || offsetof(pcxread_page_info, resolution_x) == 880);
static_assert(ReportSize10 == 16 && offsetof(pcxread_report, highest_index) == 16 &&
              offsetof(pcxread_report, warnings) == 20 && sizeof(pcxread_report) == 212);

// No record will ever grow this large: a struct_size beyond it was never set (the stack's
// leftovers), and writing that far would overrun the caller's record.
constexpr uint32_t MaxStructSize = 16384;

// Why a record's struct_size is refused ("pcxread_page_info.struct_size 0 is less than the 884
// bytes of pcxread 1.0's record: set it to sizeof(pcxread_page_info)"), or "" when it is fine.
std::string SizeRefusal(const char* record, uint32_t size, size_t least)
{
    if (size >= least && size <= MaxStructSize)
        return "";
    return std::string(record) + ".struct_size " + std::to_string(size) +
           (size < least ? " is less than the " + std::to_string(least) + " bytes of pcxread 1.0's record"
                         : " is more than any pcxread record's " + std::to_string(MaxStructSize)) +
           ": set it to sizeof(" + record + ")";
}

// Hands a record the library filled (filledSize bytes) to the caller's, outSize bytes long:
// the fields both know, zeros for a newer caller's that this library does not know, and the
// caller's own struct_size, so nothing outside outSize is touched.
void GiveRecord(const void* filled, size_t filledSize, void* out, uint32_t outSize)
{
    const size_t known = std::min<size_t>(filledSize, outSize);
    auto* to = static_cast<uint8_t*>(out);
    std::memcpy(to + sizeof(uint32_t), static_cast<const uint8_t*>(filled) + sizeof(uint32_t),
                known - sizeof(uint32_t));
    if (outSize > known)
        std::memset(to + known, 0, outSize - known);
}

// Where palette[] came from: the host's palette source as the library's.
pcxread_palette_source LibrarySourceOf(const PageDescription& page, uint16_t fileId)
{
    PaletteSources source = PaletteNone;
    if (!PaletteSourceOf(page.Header.ImageFlags, page.Palette.size(),
                         page.Layout.Known ? page.Layout.Version : 0, fileId, &source))
        return PCXREAD_PALETTE_NONE;    // not a palette page
    switch (source) {
    case PaletteEight: return PCXREAD_PALETTE_EIGHT;
    case PaletteDefault16: return PCXREAD_PALETTE_DEFAULT16;
    case PaletteHeader16: return PCXREAD_PALETTE_HEADER16;
    case PaletteFixed256: return PCXREAD_PALETTE_FIXED256;
    case PaletteTrailing256: return PCXREAD_PALETTE_TRAILING256;
    case PaletteNone: break;            // the layouts the module sends no colours for
    }
    return PCXREAD_PALETTE_NONE;
}

pcxread_status StatusOf(ReadStatus status)
{
    switch (status) {
    case ReadStatus::Ok: return PCXREAD_OK;
    case ReadStatus::Refused: return PCXREAD_ERR_REFUSED;
    case ReadStatus::Unsupported: return PCXREAD_ERR_UNSUPPORTED;
    case ReadStatus::Limit: return PCXREAD_ERR_LIMIT;
    case ReadStatus::Truncated: return PCXREAD_ERR_TRUNCATED;
    case ReadStatus::Memory: return PCXREAD_ERR_MEMORY;
    case ReadStatus::Stopped: return PCXREAD_ERR_STOPPED;
    case ReadStatus::Broken: return PCXREAD_ERR_MODULE;
    case ReadStatus::NoPage: return PCXREAD_ERR_PAGE;
    }
    // A value outside the cases above counts as a fault of the module. The switch has no default,
    // so a compiler can warn when a new ReadStatus is not mapped.
    return PCXREAD_ERR_MODULE;
}

// Returns the status it was given, so a caller can store the reason and leave in one statement. It
// needs a live reader; failures while opening go through FailOpen instead.
pcxread_status Fail(pcxread* reader, pcxread_status status, const std::string& reason)
{
    reader->Message = reason;
    return status;
}

// Before a call that reads the stream: no failure yet. The module takes a failed read for the
// end of the data, so every call looks afterwards whether one came (IoFailed).
void BeginReading(pcxread* reader)
{
    if (reader->Failure != nullptr)
        reader->Failure->Reason.clear();
}

bool IoFailed(const pcxread* reader)
{
    return reader->Failure != nullptr && !reader->Failure->Reason.empty();
}

// A failed open: the reason where the options ask for it, everything released.
pcxread_status FailOpen(pcxread* reader, const pcxread_options& options, pcxread_status status,
                        const std::string& reason, pcxread** out)
{
    if (options.error_message != nullptr && options.error_message_size > 0) {
        // One byte is kept for the terminator: with a buffer of 8, an 11-character reason is cut
        // to 7 characters plus the zero. A size of 0 is ruled out above, since subtracting 1 from
        // it would wrap.
        const size_t n = reason.size() < options.error_message_size - 1 ? reason.size()
                                                                         : options.error_message_size - 1;
        std::memcpy(options.error_message, reason.data(), n);
        options.error_message[n] = '\0';
    }
    // Accepts null, which NewReader passes when the reader itself could not be allocated. The
    // reader is gone after this, so the caller's error buffer is the one place where the reason
    // survives.
    pcxread_close(reader);
    *out = nullptr;
    return status;
}

// The address of one of the library's own functions, to find the module beside the library.
void Anchor() {}

// The caller's options read within their struct_size into *options (NULL: the defaults).
// PCXREAD_ERR_ARGUMENT after FailOpen when the size is too small, or when a newer caller's
// record sets a field this library does not know.
pcxread_status ReadOptions(const pcxread_options* given, pcxread_options* options, pcxread** out)
{
    *options = pcxread_options{};
    options->struct_size = sizeof *options;
    if (given == nullptr)
        return PCXREAD_OK;
    const uint32_t size = given->struct_size;
    const std::string refusal = SizeRefusal("pcxread_options", size, OptionsSize10);
    if (!refusal.empty())           // nothing past struct_size may be read, error_message neither
        return FailOpen(nullptr, *options, PCXREAD_ERR_ARGUMENT, refusal, out);
    std::memcpy(options, given, std::min<size_t>(size, sizeof *options));
    const auto* bytes = reinterpret_cast<const uint8_t*>(given);
    for (size_t at = OptionsKnownEnd; at < size; ++at)
        if (bytes[at] != 0)
            return FailOpen(nullptr, *options, PCXREAD_ERR_ARGUMENT,
                            "pcxread_options sets byte " + std::to_string(at) + " of " + std::to_string(size) +
                                ", a field this pcxread " PCXFILTER_VERSION_STRING " does not know",
                            out);
    std::string refused;
    const pcxread_format format = options->format;
    if (format != PCXREAD_FORMAT_NONE && format != PCXREAD_FORMAT_PCX && format != PCXREAD_FORMAT_DCX &&
        format != PCXREAD_FORMAT_AMI)
        refused = "file id " + std::to_string(int64_t(format)) + " is none of the module's (1502, 1539, 5002)";
    else if ((options->flags & ~uint32_t(PCXREAD_STRICT)) != 0)
        refused = "pcxread_options.flags has bits this pcxread does not know: " +
                  std::to_string(options->flags & ~uint32_t(PCXREAD_STRICT)) + " (PCXREAD_STRICT is 1)";
    else if (options->read_buffer_kib > PCXREAD_MAX_READ_BUFFER_KIB)
        refused = "pcxread_options.read_buffer_kib " + std::to_string(options->read_buffer_kib) +
                  " is more than " + std::to_string(PCXREAD_MAX_READ_BUFFER_KIB) + " (2 GiB)";
    return refused.empty() ? PCXREAD_OK : FailOpen(nullptr, *options, PCXREAD_ERR_ARGUMENT, refused, out);
}

// A new reader with its module loaded, first of all, so a missing module is told as such
// whatever the input. Null after FailOpen.
pcxread* NewReader(const pcxread_options& options, pcxread_status* status, pcxread** out)
{
    pcxread* reader = new (std::nothrow) pcxread();
    if (reader == nullptr) {
        *status = FailOpen(nullptr, options, PCXREAD_ERR_MEMORY, "not enough memory for a reader", out);
        return nullptr;
    }
    std::string error;
    static const std::string besideLibrary = ModulePathBeside(reinterpret_cast<const void*>(&Anchor));
    reader->Module = LoadModuleOnce(options.module_path != nullptr ? std::string(options.module_path)
                                                                   : besideLibrary,
                                    error);
    if (reader->Module == nullptr) {
        *status = FailOpen(reader, options, PCXREAD_ERR_MODULE, error, out);
        return nullptr;
    }
    return reader;
}

// What every open does first: *out cleared, the arguments judged, the options read, a reader
// made. Null with *status set when one of them fails.
pcxread* BeginOpen(bool argumentsValid, const pcxread_options* options, pcxread_options* read,
                   pcxread** out, pcxread_status* status)
{
    *status = PCXREAD_ERR_ARGUMENT;
    if (out == nullptr)
        return nullptr;
    *out = nullptr;
    if (!argumentsValid)
        return nullptr;
    *status = ReadOptions(options, read, out);
    if (*status != PCXREAD_OK)
        return nullptr;
    return NewReader(*read, status, out);
}

// Identifies the data and sets the page reader up over reader->Stream.
pcxread_status Open(pcxread* reader, const pcxread_options& options, pcxread** out)
{
    HostStream* stream = reader->Stream;
    BeginReading(reader);
    uint16_t fileId = uint16_t(options.format);
    std::string reason;
    const Identified identified = options.format == PCXREAD_FORMAT_NONE
                                      ? IdentifyStream(stream, &fileId, &reason)
                                      : Identified::Yes;   // any other id goes to the module as it
                                                           // is, which refuses what it does not read
    if (IoFailed(reader))       // before what the bytes read say: they may be cut short by it
        return FailOpen(reader, options, PCXREAD_ERR_IO, reader->Failure->Reason, out);
    if (identified != Identified::Yes)
        return FailOpen(reader, options,
                        identified == Identified::Unreadable ? PCXREAD_ERR_IO : PCXREAD_ERR_FORMAT,
                        reason, out);
    reader->Format = pcxread_format(fileId);

    ReaderSetup setup = {};
    setup.FileId = fileId;
    setup.Limits.MaxPixels = options.max_pixels;
    setup.Limits.MaxExpansion = options.max_expansion;
    setup.Names = ApiLimitNames;
    setup.ReadBufferKiB = options.read_buffer_kib;
    setup.DeliverRgba = true;
    setup.Strict = (options.flags & PCXREAD_STRICT) != 0;
    OpenPageReader(*reader->Module, stream, setup, &reader->Reader);
    if (IoFailed(reader))       // the size or a DCX page table unread: no count to trust
        return FailOpen(reader, options, PCXREAD_ERR_IO, reader->Failure->Reason, out);
    *out = reader;
    return PCXREAD_OK;
}

// Flags that match none of the three named cases are taken as a palette page. Only RGB needs the
// pixel depth as well, to tell 32-bit rows with alpha from 24-bit ones.
pcxread_kind KindOf(const BitmapHeader& header)
{
    switch (header.ImageFlags) {
    case ImageMono: return PCXREAD_KIND_MONO;
    case ImageGray: return PCXREAD_KIND_GRAY;
    case ImageRgb: return header.PixelBits == 32 ? PCXREAD_KIND_RGBA : PCXREAD_KIND_RGB;
    default: return PCXREAD_KIND_PALETTE;
    }
}

// The whole record as this library knows it (struct_size its own sizeof).
void FillInfo(const PageDescription& page, uint16_t fileId, pcxread_page_info* info)
{
    *info = pcxread_page_info{};
    info->struct_size = sizeof *info;
    const BitmapHeader& h = page.Header;
    const PageLayout& layout = page.Layout;
    info->width = h.ImageWidth > 0 ? uint32_t(h.ImageWidth) : 0;
    info->height = page.Lines;
    info->kind = KindOf(h);
    info->bits_per_pixel = h.PixelBits;
    info->native_row_bytes = info->width == 0 ? 0 : size_t((uint64_t(info->width) * h.PixelBits + 7) / 8);
    if (info->kind == PCXREAD_KIND_PALETTE) {
        info->palette_entries = uint32_t(page.Palette.size());
        for (size_t i = 0; i < page.Palette.size(); ++i)
            info->palette[i] = {page.Palette[i].Red, page.Palette[i].Green, page.Palette[i].Blue};
    } else if (info->kind == PCXREAD_KIND_MONO || info->kind == PCXREAD_KIND_GRAY) {
        // The gray palette of INDEXED8: mono 0 black and 1 white, gray its levels.
        // A header of 0 bits (0 planes) has one level, which must not divide by zero.
        const uint32_t entries = h.PixelBits >= 8 ? 256 : 1u << h.PixelBits;
        const uint32_t step = entries > 1 ? 255 / (entries - 1) : 0;
        info->palette_entries = entries;
        for (uint32_t i = 0; i < entries; ++i)
            info->palette[i] = {uint8_t(i * step), uint8_t(i * step), uint8_t(i * step)};
    }
    info->offset = layout.Offset;
    info->version = fileId == FileIdAmiSnapshot ? 0 : layout.Version;
    info->encoding = fileId == FileIdAmiSnapshot ? 0 : layout.Encoding;
    info->bits_per_plane = layout.BitsPerPlane;
    info->planes = layout.NPlanes;
    info->bytes_per_line = uint16_t(layout.BytesPerLine);
    info->palette_info = layout.PaletteInfo;
    info->header_width = layout.Known ? layout.HeaderWidth : h.ImageWidth;
    info->header_height = layout.Known ? layout.HeaderHeight : h.ImageHeight;
    info->horizontal_dpi = layout.HDpi;
    info->vertical_dpi = layout.VDpi;
    info->xmin = layout.Xmin;
    info->ymin = layout.Ymin;
    info->xmax = layout.Xmax;
    info->ymax = layout.Ymax;
    info->palette_source = LibrarySourceOf(page, fileId);
    const std::string words = LayoutText(layout, h.PixelBits);
    std::memcpy(info->layout, words.data(), std::min(words.size(), sizeof info->layout - 1));
    const DisplayResolution resolution = ResolutionOf(layout);
    info->resolution_x = resolution.X;
    info->resolution_y = resolution.Y;
}

// Rows on their way into the caller's buffer or callback, converted to the asked form.
struct Delivery {
    pcxread* Reader;
    pcxread_form Form;
    PageDescription Page;       // filled by ReadPageRows before the first row
    pcxread_page_info Info;
    pcxread_forms::RowShape Shape;
    size_t RowBytes;            // of the asked form
    bool Started;
    pcxread_status Status;      // the caller's mistake found at the first row, or OK
    // Buffer target
    uint8_t* Buffer;
    size_t Stride, BufferSize;
    // Callback target
    pcxread_row_callback Callback;
    void* User;
    uint8_t* Row;               // one row of the form, for the callback
    uint32_t HighestIndex;      // palette pages: the largest index of the rows so far
};

// Checks the form against the page once its description has come: false with Status set.
bool Start(Delivery* d)
{
    d->Started = true;
    FillInfo(d->Page, uint16_t(d->Reader->Format), &d->Info);
    pcxread_forms::MakeShape(d->Info, &d->Shape);
    d->RowBytes = pcxread_row_bytes(&d->Info, d->Form);
    if (d->RowBytes == 0) {
        d->Status = PCXREAD_ERR_UNSUPPORTED;
        d->Reader->Message = "the page has no rows in the asked form";
        return false;
    }
    if (d->Buffer != nullptr) {
        const size_t stride = d->Stride != 0 ? d->Stride : d->RowBytes;
        if (stride < d->RowBytes) {
            d->Status = PCXREAD_ERR_ARGUMENT;
            d->Reader->Message = "stride " + std::to_string(stride) + " is less than a row of " +
                                 std::to_string(d->RowBytes) + " bytes";
            return false;
        }
        d->Stride = stride;
        // A stride whose total wraps fits no buffer, whatever buffer_size claims: row y would
        // land at buffer + y * stride modulo the address range, before the buffer.
        const uint64_t gaps = d->Info.height - 1;
        if (gaps != 0 && uint64_t(stride) > (UINT64_MAX - d->RowBytes) / gaps) {
            d->Status = PCXREAD_ERR_BUFFER;
            d->Reader->Message = "stride " + std::to_string(stride) + " for " + std::to_string(d->Info.height) +
                                 " rows is more than any buffer holds";
            return false;
        }
        const uint64_t need = gaps * stride + d->RowBytes;
        if (need > d->BufferSize) {
            d->Status = PCXREAD_ERR_BUFFER;
            d->Reader->Message = "the page needs " + std::to_string(need) + " bytes; the buffer has " +
                                 std::to_string(d->BufferSize);
            return false;
        }
    } else {
        d->Row = static_cast<uint8_t*>(std::malloc(d->RowBytes));
        if (d->Row == nullptr) {
            d->Status = PCXREAD_ERR_MEMORY;
            d->Reader->Message = "not enough memory for a row of " + std::to_string(d->RowBytes) + " bytes";
            return false;
        }
    }
    return true;
}

bool TakeRow(void* context, uint32_t y, const uint8_t* row, size_t bytes)
{
    Delivery* d = static_cast<Delivery*>(context);
    if (IoFailed(d->Reader))    // the row was made up of the fill after a failed read: stop
        return false;
    if (!d->Started && !Start(d))
        return false;
    if (d->Info.kind == PCXREAD_KIND_PALETTE) {
        const uint32_t highest = HighestIndexInRow(row, d->Info.width, d->Info.bits_per_pixel);
        d->HighestIndex = highest > d->HighestIndex ? highest : d->HighestIndex;
    }
    if (d->Buffer != nullptr) {
        pcxread_forms::ConvertRow(d->Shape, d->Form, row, bytes, d->Buffer + size_t(y) * d->Stride);
        return true;
    }
    pcxread_forms::ConvertRow(d->Shape, d->Form, row, bytes, d->Row);
    return d->Callback(d->User, y, d->Row, d->RowBytes) == 0;
}

pcxread_status Decode(pcxread* reader, uint32_t page, Delivery* d, pcxread_report* report)
{
    RowCounts counts = {};
    std::string reason;
    BeginReading(reader);
    const ReadStatus status = ReadPageRows(&reader->Reader, page, TakeRow, d, &d->Page, &counts, &reason);
    std::free(d->Row);
    const bool decoded = !IoFailed(reader) && d->Status == PCXREAD_OK && status == ReadStatus::Ok;
    if (report != nullptr) {
        pcxread_report given = {sizeof given, counts.Delivered, counts.Missing, counts.Cut, d->HighestIndex, ""};
        std::string warnings;
        for (const std::string& line : TruncationWarnings(counts, d->Page.Lines))
            warnings += line + "\n";
        if (decoded)                    // the lines are short: two of them fit with room to spare
            std::memcpy(given.warnings, warnings.data(), std::min(warnings.size(), sizeof given.warnings - 1));
        GiveRecord(&given, sizeof given, report, report->struct_size);
    }
    if (IoFailed(reader))
        return Fail(reader, PCXREAD_ERR_IO, reader->Failure->Reason);
    if (d->Status != PCXREAD_OK)
        return d->Status;               // the message is set
    if (status != ReadStatus::Ok)
        return Fail(reader, StatusOf(status), reason);
    reader->Message.clear();
    return PCXREAD_OK;
}

// Relies on NATIVE being the lowest and GRAY8 the highest form, without holes between them. A form
// added outside that range would be refused until this test is changed.
bool ValidForm(pcxread_form form) { return form >= PCXREAD_FORM_NATIVE && form <= PCXREAD_FORM_GRAY8; }

// The checks both decode calls start with, the report's size first, so that a refused report
// is not written; then the report zeroed. PCXREAD_OK to go on.
pcxread_status StartDecode(pcxread* reader, pcxread_form form, const void* target, const char* what,
                           pcxread_report* report)
{
    if (reader == nullptr)
        return PCXREAD_ERR_ARGUMENT;
    const std::string refusal =
        report != nullptr ? SizeRefusal("pcxread_report", report->struct_size, ReportSize10) : "";
    if (!refusal.empty())
        return Fail(reader, PCXREAD_ERR_ARGUMENT, refusal);
    if (report != nullptr) {
        pcxread_report zero = {};
        zero.struct_size = sizeof zero;
        GiveRecord(&zero, sizeof zero, report, report->struct_size);
    }
    if (target == nullptr)
        return Fail(reader, PCXREAD_ERR_ARGUMENT, std::string("the ") + what + " is null");
    if (!ValidForm(form))
        return Fail(reader, PCXREAD_ERR_ARGUMENT, "no such form");
    return PCXREAD_OK;
}

// What both one-call loads do once the reader is open (opened PCXREAD_OK) or has failed to:
// page in form into a new buffer, the limits checked before it is taken. Closes the reader.
uint8_t* LoadPage(pcxread* reader, pcxread_status opened, uint32_t page, pcxread_form form,
                  uint32_t* width, uint32_t* height, pcxread_status* status)
{
    pcxread_status result = opened;
    uint8_t* pixels = nullptr;
    pcxread_page_info* info = static_cast<pcxread_page_info*>(std::malloc(sizeof(pcxread_page_info)));
    if (info == nullptr && result == PCXREAD_OK)
        result = PCXREAD_ERR_MEMORY;
    if (info != nullptr)
        pcxread_init_page_info(info);
    if (result == PCXREAD_OK)
        result = pcxread_get_page_info(reader, page, info);
    size_t rowBytes = 0;
    if (result == PCXREAD_OK) {
        rowBytes = pcxread_row_bytes(info, form);
        if (rowBytes == 0)
            result = ValidForm(form) ? PCXREAD_ERR_UNSUPPORTED : PCXREAD_ERR_ARGUMENT;
    }
    if (result == PCXREAD_OK)      // before the buffer is taken: a small file may claim a huge page
        result = pcxread_check_page(reader, page);
    if (result == PCXREAD_OK) {
        const uint64_t bytes = uint64_t(rowBytes) * info->height;
        pixels = bytes <= SIZE_MAX ? static_cast<uint8_t*>(std::malloc(size_t(bytes))) : nullptr;
        result = pixels != nullptr ? pcxread_decode(reader, page, form, pixels, rowBytes, size_t(bytes), nullptr)
                                   : PCXREAD_ERR_MEMORY;
    }
    if (result != PCXREAD_OK) {
        std::free(pixels);
        pixels = nullptr;
    } else {
        *width = info->width;
        *height = info->height;
    }
    pcxread_close(reader);
    std::free(info);
    if (status != nullptr)
        *status = result;
    return pixels;
}

} // namespace

namespace {

// The findings of a validation just made, or its failure.
pcxread_status Validated(pcxread* reader, ReadStatus status, const std::string& reason,
                         pcxread_verdict* verdict)
{
    if (status != ReadStatus::Ok) {
        reader->Findings.clear();
        return Fail(reader, StatusOf(status), reason);
    }
    if (verdict != nullptr) {
        switch (VerdictOf(reader->Findings)) {
        case Verdict::Valid: *verdict = PCXREAD_VERDICT_VALID; break;
        case Verdict::ValidWithWarnings: *verdict = PCXREAD_VERDICT_VALID_WITH_WARNINGS; break;
        case Verdict::Invalid: *verdict = PCXREAD_VERDICT_INVALID; break;
        }
    }
    reader->Message.clear();
    return PCXREAD_OK;
}

} // namespace

extern "C" {

const char* pcxread_version(void) { return PCXFILTER_VERSION_STRING; }

const char* pcxread_strerror(pcxread_status status)
{
    switch (status) {
    case PCXREAD_OK: return "done";
    case PCXREAD_ERR_ARGUMENT:
        return "a null pointer, a bad form, a stride too small or a record's struct_size too small";
    case PCXREAD_ERR_MEMORY: return "an allocation failed";
    case PCXREAD_ERR_MODULE: return "the module could not be loaded or broke its contract";
    case PCXREAD_ERR_IO: return "the file could not be opened, read or sought";
    case PCXREAD_ERR_FORMAT: return "the data is not a PCX, DCX or Ami Pro Snapshot file";
    case PCXREAD_ERR_REFUSED: return "the module refused the page's header";
    case PCXREAD_ERR_UNSUPPORTED: return "the page has no picture in the asked form";
    case PCXREAD_ERR_LIMIT: return "the page claims more than a limit allows";
    case PCXREAD_ERR_TRUNCATED: return "the page ends early";
    case PCXREAD_ERR_PAGE: return "no page of that number";
    case PCXREAD_ERR_BUFFER: return "the buffer is smaller than the page needs";
    case PCXREAD_ERR_STOPPED: return "the row callback asked to stop";
    }
    return "unknown status";
}

void pcxread_init_options(pcxread_options* options, size_t struct_size)
{
    if (options == nullptr || struct_size < sizeof(uint32_t) || struct_size > UINT32_MAX)
        return;
    std::memset(options, 0, struct_size);   // every default is zero, this library's and a newer one's
    options->struct_size = uint32_t(struct_size);
}

// Works on bytes alone, with no reader and no module loaded. PCXREAD_FORMAT_NONE is the answer for
// null.
pcxread_format pcxread_identify(const void* head, size_t size)
{
    if (head == nullptr)
        return PCXREAD_FORMAT_NONE;
    // The size is capped before it is narrowed to 32 bits; a cast first would turn a size of 4 GiB
    // into 0.
    const uint32_t n = size < IdentifyBytes ? uint32_t(size) : IdentifyBytes;
    return pcxread_format(IdentifyFormat(static_cast<const uint8_t*>(head), n));
}

pcxread_status pcxread_open_path(const char* path, const pcxread_options* options, pcxread** out)
{
    pcxread_options read;
    pcxread_status status;
    pcxread* reader = BeginOpen(path != nullptr, options, &read, out, &status);
    if (reader == nullptr)
        return status;
    std::string error;
    if (!OpenFileStream(path, &reader->File, &error))
        return FailOpen(reader, read, PCXREAD_ERR_IO, "cannot open: " + error, out);
    reader->Stream = &reader->File.Ops;
    reader->Failure = &reader->File.Failure;
    return Open(reader, read, out);
}

pcxread_status pcxread_open_memory(const void* data, size_t size, const pcxread_options* options,
                                   pcxread** out)
{
    pcxread_options read;
    pcxread_status status;
    pcxread* reader = BeginOpen(data != nullptr || size == 0, options, &read, out, &status);
    if (reader == nullptr)
        return status;
    InitMemoryStream(static_cast<const uint8_t*>(data), size, &reader->Memory);
    reader->Stream = &reader->Memory.Ops;
    return Open(reader, read, out);
}

pcxread_status pcxread_open_callbacks(const pcxread_io* io, const pcxread_options* options,
                                      pcxread** out)
{
    pcxread_options read;
    pcxread_status status;
    pcxread* reader = BeginOpen(io != nullptr && io->read != nullptr && io->seek != nullptr && io->tell != nullptr, options, &read, out, &status);
    if (reader == nullptr)
        return status;
    reader->Callbacks.Read = io->read;
    reader->Callbacks.Seek = io->seek;
    reader->Callbacks.Tell = io->tell;
    reader->Callbacks.User = io->user;
    InitCallbackStream(&reader->Callbacks);
    reader->Stream = &reader->Callbacks.Ops;
    reader->Failure = &reader->Callbacks.Failure;
    return Open(reader, read, out);
}

void pcxread_close(pcxread* reader)
{
    if (reader == nullptr)
        return;
    CloseFileStream(&reader->File);
    delete reader;
}

pcxread_format pcxread_file_format(const pcxread* reader)
{
    return reader != nullptr ? reader->Format : PCXREAD_FORMAT_NONE;
}

uint32_t pcxread_page_count(const pcxread* reader)
{
    return reader != nullptr ? reader->Reader.PageCount : 0;
}

pcxread_status pcxread_get_page_info(pcxread* reader, uint32_t page, pcxread_page_info* info)
{
    if (reader == nullptr || info == nullptr)
        return PCXREAD_ERR_ARGUMENT;
    const uint32_t size = info->struct_size;
    const std::string refusal = SizeRefusal("pcxread_page_info", size, PageInfoSize10);
    if (!refusal.empty())
        return Fail(reader, PCXREAD_ERR_ARGUMENT, refusal);
    pcxread_page_info filled = {};
    PageDescription description;
    std::string reason;
    BeginReading(reader);
    const ReadStatus status = DescribePage(&reader->Reader, page, &description, &reason);
    const bool failed = IoFailed(reader);   // a palette or header unread: nothing to describe
    if (status == ReadStatus::Ok && !failed)
        FillInfo(description, uint16_t(reader->Format), &filled);
    GiveRecord(&filled, sizeof filled, info, size);
    if (failed)
        return Fail(reader, PCXREAD_ERR_IO, reader->Failure->Reason);
    if (status != ReadStatus::Ok)
        return Fail(reader, StatusOf(status), reason);
    reader->Message.clear();
    return PCXREAD_OK;
}

pcxread_status pcxread_check_page(pcxread* reader, uint32_t page)
{
    if (reader == nullptr)
        return PCXREAD_ERR_ARGUMENT;
    std::string reason;
    BeginReading(reader);
    const ReadStatus status = CheckPageLimits(&reader->Reader, page, &reason);
    if (IoFailed(reader))
        return Fail(reader, PCXREAD_ERR_IO, reader->Failure->Reason);
    if (status != ReadStatus::Ok)
        return Fail(reader, StatusOf(status), reason);
    reader->Message.clear();
    return PCXREAD_OK;
}

size_t pcxread_row_bytes(const pcxread_page_info* info, pcxread_form form)
{
    if (info == nullptr || info->struct_size < PageInfoSize10 || info->struct_size > MaxStructSize ||
        info->width == 0 ||
        !pcxread_forms::Served(*info))
        return 0;
    const size_t width = info->width;
    const bool colour = info->kind == PCXREAD_KIND_RGB || info->kind == PCXREAD_KIND_RGBA;
    switch (form) {
    case PCXREAD_FORM_NATIVE: return info->native_row_bytes;
    case PCXREAD_FORM_INDEXED8: return colour ? 0 : width;
    case PCXREAD_FORM_RGB8: return 3 * width;
    case PCXREAD_FORM_RGBA8: return 4 * width;
    case PCXREAD_FORM_GRAY8: return width;
    }
    return 0;
}

pcxread_status pcxread_decode(pcxread* reader, uint32_t page, pcxread_form form, void* buffer,
                              size_t stride, size_t buffer_size, pcxread_report* report)
{
    const pcxread_status start = StartDecode(reader, form, buffer, "buffer", report);
    if (start != PCXREAD_OK)
        return start;
    Delivery d = {};
    d.Reader = reader;
    d.Form = form;
    d.Buffer = static_cast<uint8_t*>(buffer);
    d.Stride = stride;
    d.BufferSize = buffer_size;
    return Decode(reader, page, &d, report);
}

pcxread_status pcxread_decode_rows(pcxread* reader, uint32_t page, pcxread_form form,
                                   pcxread_row_callback callback, void* user, pcxread_report* report)
{
    const pcxread_status start =
        StartDecode(reader, form, reinterpret_cast<const void*>(callback), "callback", report);
    if (start != PCXREAD_OK)
        return start;
    Delivery d = {};
    d.Reader = reader;
    d.Form = form;
    d.Callback = callback;
    d.User = user;
    return Decode(reader, page, &d, report);
}

// The pointer leads into the reader's own string, so it holds until the next call that changes the
// message or closes the reader. Copy the text to keep it.
const char* pcxread_message(const pcxread* reader)
{
    return reader != nullptr ? reader->Message.c_str() : "";
}

uint8_t* pcxread_load_path(const char* path, uint32_t page, pcxread_form form, uint32_t* width,
                           uint32_t* height, pcxread_status* status)
{
    pcxread* reader = nullptr;
    const pcxread_status opened = width == nullptr || height == nullptr ? PCXREAD_ERR_ARGUMENT
                                                                        : pcxread_open_path(path, nullptr, &reader);
    return LoadPage(reader, opened, page, form, width, height, status);
}

uint8_t* pcxread_load_memory(const void* data, size_t size, uint32_t page, pcxread_form form,
                             uint32_t* width, uint32_t* height, pcxread_status* status)
{
    pcxread* reader = nullptr;
    const pcxread_status opened = width == nullptr || height == nullptr
                                      ? PCXREAD_ERR_ARGUMENT
                                      : pcxread_open_memory(data, size, nullptr, &reader);
    return LoadPage(reader, opened, page, form, width, height, status);
}

// Frees what pcxread_load_path returned. The library does it itself because a program may be
// linked to another C runtime, whose free must not be given this memory.
void pcxread_free(void* pixels) { std::free(pixels); }

pcxread_status pcxread_validate(pcxread* reader, pcxread_verdict* verdict)
{
    if (reader == nullptr)
        return PCXREAD_ERR_ARGUMENT;
    reader->Findings.clear();
    std::string reason;
    const ReadStatus status = ValidateFile(&reader->Reader, &reader->Findings, &reason);
    return Validated(reader, status, reason, verdict);
}

pcxread_status pcxread_validate_part(pcxread* reader, uint32_t part, pcxread_verdict* verdict)
{
    if (reader == nullptr)
        return PCXREAD_ERR_ARGUMENT;
    reader->Findings.clear();
    if (part >= ValidationPartCount(&reader->Reader))
        return Fail(reader, PCXREAD_ERR_PAGE, "part " + std::to_string(part) + " of a file of " +
                                                  std::to_string(reader->Reader.PageCount) + " pages");
    std::string reason;
    const ReadStatus status = ValidatePart(&reader->Reader, &reader->Parts, part, &reader->Findings, &reason);
    return Validated(reader, status, reason, verdict);
}

uint32_t pcxread_finding_count(const pcxread* reader)
{
    return reader != nullptr ? uint32_t(reader->Findings.size()) : 0;
}

pcxread_status pcxread_get_finding(const pcxread* reader, uint32_t index, pcxread_finding* finding)
{
    if (reader == nullptr || finding == nullptr || finding->struct_size < sizeof(pcxread_finding))
        return PCXREAD_ERR_ARGUMENT;
    if (index >= reader->Findings.size())
        return PCXREAD_ERR_PAGE;
    const Finding& f = reader->Findings[index];
    pcxread_finding out = {};
    out.struct_size = finding->struct_size;
    out.severity = pcxread_severity(int(f.Level));
    out.page = f.Page;
    out.code = f.Code;
    out.message = f.Message.c_str();
    std::memcpy(finding, &out, sizeof out);     // a later, larger struct keeps its own tail
    return PCXREAD_OK;
}

const char* pcxread_format_puid(pcxread_format format, uint8_t version)
{
    return FormatPuid(uint16_t(format), version);
}

const char* pcxread_format_mime(pcxread_format format) { return FormatMimeType(uint16_t(format)); }

} // extern "C"
