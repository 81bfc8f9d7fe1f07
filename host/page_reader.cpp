// The page reader: one FileSession per call, moved to the page's section with VwSetData, its
// start read with VwStreamSection, and its lines with one VwStreamRead per line, each answered
// at its break, so that the host sees after every line (VwGetData's EofFlag) whether the input
// ended inside it. Writes no files and prints nothing.
#include "page_reader.h"

#include "host_routines.h"
#include "host_stream.h"

#include <cstring>

namespace pcxhost {

namespace {

// What the So routines of one call collect.
struct PageRun {
    PageDescription* Page;
    bool HeaderSeen;
    const uint8_t* Line;        // the line of the last VwStreamRead; null when none came
    uint32_t Aborts;
    uint16_t LastBreak;         // the break of the last VwStreamRead; 0 when none came
};

PageRun* AsRun(void* context) { return static_cast<PageRun*>(context); }

void TakeBitmapHeader(void* context, const BitmapHeader& header)
{
    AsRun(context)->Page->Header = header;
    AsRun(context)->HeaderSeen = true;
}

void TakePaletteBegin(void* context)
{
    AsRun(context)->Page->PaletteSent = true;
    AsRun(context)->Page->Palette.clear();
}

void TakePaletteEntry(void* context, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<PaletteEntry>& palette = AsRun(context)->Page->Palette;
    if (palette.size() < 256)           // no layout has more; a longer run is ignored
        palette.push_back({red, green, blue});
}

void TakeAbort(void* context) { ++AsRun(context)->Aborts; }

bool TakeScanLine(void* context, uint32_t, const uint8_t* line, size_t)
{
    AsRun(context)->Line = line;        // valid until the module builds the next line
    return true;
}

// Every break returns to the host: one line per VwStreamRead.
uint16_t TakeBreak(void* context, uint16_t kind)
{
    AsRun(context)->LastBreak = kind;
    return 1;
}

SoConsumer RunConsumer(PageRun* run)
{
    SoConsumer consumer = {};
    consumer.Context = run;
    consumer.BitmapHeader = TakeBitmapHeader;
    consumer.PaletteBegin = TakePaletteBegin;
    consumer.PaletteEntry = TakePaletteEntry;
    consumer.Abort = TakeAbort;
    consumer.ScanLine = TakeScanLine;
    consumer.Break = TakeBreak;
    return consumer;
}

// The 24-bit layouts no conversion serves: the module calls SoAbort before each of their lines.
bool AbortsRows(const BitmapHeader& header, const PageLayout& layout)
{
    if (!layout.Known || header.PixelBits != 24)
        return false;
    return !(layout.NPlanes >= 3 || (layout.NPlanes == 1 && layout.BitsPerPlane == 16));
}

std::string PageCountText(uint32_t pages)
{
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

// Opens a session at the page's section and reads its start into run->Page.
ReadStatus StartPage(PageReader* reader, uint32_t index, PageRun* run, FileSession* session,
                     std::string* reason)
{
    if (index >= reader->PageCount) {
        *reason = "no page " + std::to_string(index + 1) + ": the file has " +
                  PageCountText(reader->PageCount);
        return ReadStatus::NoPage;
    }
    reader->Stream->Seek64(reader->Stream, SeekFromStart, 0);   // where VwLocalUp expects it
    SessionSetup setup = {};
    setup.FileId = reader->Setup.FileId;
    setup.Consumer = RunConsumer(run);
    setup.SetOptions = true;
    setup.ReadBufferKiB = reader->Setup.ReadBufferKiB;
    setup.DeliverRgba = reader->Setup.DeliverRgba;
    if (!OpenFileSession(*reader->Module, reader->Stream, setup, session, reason))
        return ReadStatus::Memory;
    if (index > 0) {
        // VwStreamSection loads whichever section SaveData names: the page's own header.
        SaveData jump = {};
        jump.Section = int16_t(index);
        SessionSetData(session, jump);
    }
    if (SessionSection(session) != 0) {
        *reason = RefusalReason(reader->Stream, reader->Setup.FileId, int(index));
        return ReadStatus::Refused;
    }
    if (!run->HeaderSeen) {
        *reason = "the module sent no BitmapHeader";
        return ReadStatus::Broken;
    }
    PageDescription* page = run->Page;
    page->Layout = PeekPageLayout(reader->Stream, reader->Setup.FileId, int(index));
    page->Lines = LinesOf(page->Header);
    const uint64_t rowBytes = AnnouncedBytes(page->Header);
    page->RowBytes = rowBytes < UINT32_MAX ? uint32_t(rowBytes) : UINT32_MAX;
    page->Unserved = UnservedReason(page->Header, page->Layout, &page->UnservedStatus);
    return ReadStatus::Ok;
}

uint64_t Saturating(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The bytes of the file page index occupies: up to the next page's start when that lies
// beyond it, else to the end of the file.
uint64_t PageSpan(PageReader* reader, uint32_t index, uint64_t offset)
{
    uint64_t end = reader->FileSize;
    if (reader->Setup.FileId == FileIdDcx) {
        uint8_t entry[4];
        if (ReadAt(reader->Stream, 4 + 4 * uint64_t(index + 1), entry, 4) == 4) {
            const uint64_t next = uint64_t(entry[0]) | uint64_t(entry[1]) << 8 |
                                  uint64_t(entry[2]) << 16 | uint64_t(entry[3]) << 24;
            if (next > offset && next < end)
                end = next;
        }
    }
    return end > offset ? end - offset : 0;
}

std::string Raise(const char* name)
{
    return name != nullptr && *name != '\0' ? std::string(" (") + name + " raises it)" : "";
}

// The limits, before any line is read. On success the page's claim is booked, if asked.
ReadStatus CheckLimits(PageReader* reader, uint32_t index, const PageDescription& page, bool book,
                       std::string* reason)
{
    const ReadLimits& limits = reader->Setup.Limits;
    const uint64_t width = page.Header.ImageWidth > 0 ? uint64_t(page.Header.ImageWidth) : 0;
    const uint64_t pixels = width * page.Lines;
    const uint64_t maxPixels = limits.MaxPixels != 0 ? limits.MaxPixels : DefaultMaxPixels;
    if (pixels > maxPixels) {
        *reason = std::to_string(width) + " x " + std::to_string(page.Lines) + " is " +
                  std::to_string(pixels) + " pixels, more than the limit of " +
                  std::to_string(maxPixels) + " per page" + Raise(reader->Setup.Names.MaxPixels);
        return ReadStatus::Limit;
    }
    const PageLayout& layout = page.Layout;
    const uint64_t stored = layout.Known
        ? uint64_t(layout.NPlanes) * uint64_t(layout.BytesPerLine > 0 ? layout.BytesPerLine : 0) * page.Lines
        : uint64_t(page.RowBytes) * page.Lines;
    const uint32_t expansion = limits.MaxExpansion != 0 ? limits.MaxExpansion : DefaultMaxExpansion;
    if (reader->Claimed.size() <= index)
        reader->Claimed.resize(size_t(index) + 1, false);
    const uint64_t total = reader->ClaimedBytes + (reader->Claimed[index] ? 0 : stored);
    if (expansion != UINT32_MAX && reader->FileSize != 0) {     // 0: the stream has no size
        const uint64_t span = PageSpan(reader, index, layout.Offset);
        if (stored > Saturating(span, expansion)) {
            *reason = "the page claims " + std::to_string(stored) + " bytes of lines from " +
                      std::to_string(span) + " bytes of the file, more than the limit of " +
                      std::to_string(expansion) + " per byte" + Raise(reader->Setup.Names.MaxExpansion);
            return ReadStatus::Limit;
        }
        if (total > Saturating(reader->FileSize, expansion)) {
            *reason = "the pages read claim " + std::to_string(total) + " bytes of lines from a file of " +
                      std::to_string(reader->FileSize) + " bytes, more than the limit of " +
                      std::to_string(expansion) + " per byte" + Raise(reader->Setup.Names.MaxExpansion);
            return ReadStatus::Limit;
        }
    }
    if (book) {
        reader->ClaimedBytes = total;
        reader->Claimed[index] = true;
    }
    return ReadStatus::Ok;
}

// The module's lines of a started page into sink, one VwStreamRead each, until the data end.
ReadStatus ReadLines(PageReader* reader, PageRun* run, FileSession* session, RowSink sink,
                     void* context, RowCounts* counts, std::string* reason)
{
    const PageDescription& page = *run->Page;
    for (uint32_t y = 0; y < page.Lines; ++y) {
        run->Line = nullptr;
        run->LastBreak = 0;
        SessionRead(session);
        if (run->LastBreak == 0) {
            *reason = "the module returned from VwStreamRead without a break";
            return ReadStatus::Broken;
        }
        if (run->Aborts != 0) {
            *reason = LayoutText(page.Layout, page.Header.PixelBits) +
                      ": the module cannot assemble these pixels (SoAbort)";
            return ReadStatus::Unsupported;
        }
        if (run->Line == nullptr)
            return ReadStatus::Ok;      // the data ended before this line: the rest are missing
        // The flag is set only by a read that found no more data, so this line is where
        // the input ended; the module filled what it lacked with 0xFF.
        const bool cut = SessionGetData(session).EofFlag != 0;
        if (cut) {
            counts->Cut = 1;
            if (reader->Setup.Strict) {
                counts->Missing = page.Lines - counts->Delivered - 1;
                *reason = TruncationWarnings(*counts, page.Lines).front();
                return ReadStatus::Truncated;
            }
        } else {
            ++counts->Delivered;
        }
        if (!sink(context, y, run->Line, page.RowBytes)) {
            *reason = "stopped at row " + std::to_string(y + 1);
            return ReadStatus::Stopped;
        }
        if (cut)
            return ReadStatus::Ok;      // the module skips every later line of the section
        if (run->LastBreak != BreakLine && y + 1 < page.Lines) {
            *reason = "the module ended the page after " + std::to_string(y + 1) + " of its " +
                      std::to_string(page.Lines) + " lines";
            return ReadStatus::Broken;
        }
    }
    if (page.Lines > 0) {
        SessionTell(session);
        run->Page->DataEnd = SessionGetData(session).SavedPosition;
    }
    return ReadStatus::Ok;
}

} // namespace

bool DeliversRows(const BitmapHeader& header, const PageLayout& layout)
{
    const uint32_t bits = header.PixelBits;
    if (bits == 32)     // RGBA, when the option asked for it: only 8 bits in 4 planes
        return header.ImageFlags == ImageRgb && (!layout.Known || (layout.BitsPerPlane == 8 &&
                                                                   layout.NPlanes == 4));
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

std::string UnservedReason(const BitmapHeader& header, const PageLayout& layout, ReadStatus* status)
{
    const uint32_t flags = header.ImageFlags;
    *status = ReadStatus::Unsupported;
    if (flags != ImageMono && flags != ImageGray && flags != ImagePalette && flags != ImageRgb)
        return "image kind " + std::to_string(flags) + " is none this host knows";
    if (AbortsRows(header, layout))
        return LayoutText(layout, header.PixelBits) + ": the module cannot assemble these pixels (SoAbort)";
    if (!DeliversRows(header, layout))
        return LayoutText(layout, header.PixelBits) + " deliver no scan lines";
    if (header.ImageWidth <= 0) {
        *status = ReadStatus::Refused;
        return SizeRefusal(layout, header.ImageWidth);
    }
    *status = ReadStatus::Ok;
    return "";
}

std::vector<std::string> TruncationWarnings(const RowCounts& counts, uint32_t lines)
{
    std::vector<std::string> warnings;
    if (counts.Missing > 0)
        warnings.push_back("file ends early: " + std::to_string(counts.Missing) + " of " +
                           std::to_string(lines) + " rows missing, filled with zeros");
    if (counts.Cut > 0)
        warnings.push_back("file ends early inside row " + std::to_string(counts.Delivered + 1) +
                           " of " + std::to_string(lines) + ": its missing bytes are 0xFF");
    return warnings;
}

void OpenPageReader(const ModuleEntries& module, HostStream* stream, const ReaderSetup& setup,
                    PageReader* reader)
{
    *reader = PageReader{};
    reader->Module = &module;
    reader->Stream = stream;
    reader->Setup = setup;
    int64_t size = 0;
    if (stream->Seek64(stream, SeekFromEnd, 0) == 0 && stream->Tell64(stream, &size) == 0 && size > 0)
        reader->FileSize = uint64_t(size);
    stream->Seek64(stream, SeekFromStart, 0);
    // Section numbers are the module's signed 16 bits.
    uint32_t maxPages = setup.Limits.MaxPages != 0 ? setup.Limits.MaxPages : DefaultMaxReaderPages;
    maxPages = maxPages < 32767 ? maxPages : 32767;
    reader->PageCount = CountPages(stream, setup.FileId, maxPages);
}

ReadStatus DescribePage(PageReader* reader, uint32_t index, PageDescription* page,
                        std::string* reason)
{
    *page = PageDescription{};
    PageRun run = {};
    run.Page = page;
    FileSession session = {};     // closed even when StartPage fails before opening it
    const ReadStatus status = StartPage(reader, index, &run, &session, reason);
    CloseFileSession(&session);
    return status;
}

ReadStatus CheckPageLimits(PageReader* reader, uint32_t index, std::string* reason)
{
    PageDescription page;
    ReadStatus status = DescribePage(reader, index, &page, reason);
    if (status == ReadStatus::Ok)
        status = CheckLimits(reader, index, page, false, reason);
    return status;
}

ReadStatus ReadPageRows(PageReader* reader, uint32_t index, RowSink sink, void* context,
                        PageDescription* description, RowCounts* counts, std::string* reason)
{
    PageDescription own;
    PageDescription* page = description != nullptr ? description : &own;
    *page = PageDescription{};
    *counts = RowCounts{};
    PageRun run = {};
    run.Page = page;
    FileSession session = {};
    ReadStatus status = StartPage(reader, index, &run, &session, reason);
    if (status == ReadStatus::Ok && !page->Unserved.empty()) {
        *reason = page->Unserved;
        status = page->UnservedStatus;
    }
    if (status == ReadStatus::Ok)
        status = CheckLimits(reader, index, *page, true, reason);
    if (status == ReadStatus::Ok)
        status = ReadLines(reader, &run, &session, sink, context, counts, reason);
    CloseFileSession(&session);
    if (status != ReadStatus::Ok)
        return status;

    // Rows after the end of the data: zeros, without asking the module for their breaks.
    const uint32_t passed = counts->Delivered + counts->Cut;
    counts->Missing = page->Lines - passed;
    if (counts->Missing > 0 && reader->Setup.Strict) {
        *reason = TruncationWarnings(*counts, page->Lines).front();
        return ReadStatus::Truncated;
    }
    if (counts->Missing > 0) {
        const std::vector<uint8_t> zeros(page->RowBytes, 0);
        for (uint32_t y = passed; y < page->Lines; ++y)
            if (!sink(context, y, zeros.data(), zeros.size())) {
                *reason = "stopped at row " + std::to_string(y + 1);
                return ReadStatus::Stopped;
            }
    }
    return ReadStatus::Ok;
}

} // namespace pcxhost
