// The session driver. The page walk runs one FileSession per call, moved to the page's section
// with VwSetData, its start read with VwStreamSection, and its lines with one VwStreamRead per
// line, each answered at its break, so that the host sees after every line (VwGetData's
// EofFlag) whether the input ended inside it. The whole-file walk runs one FileSession for the
// file and lets the module read each section through, answering its line breaks with 0. Both
// hand the So routines' events to one consumer. Writes no files and prints nothing.
#include "page_reader.h"

#include "host_routines.h"
#include "host_stream.h"

#include <cstring>
#include <new>

namespace pcxhost {

namespace {

// ---- The consumer --------------------------------------------------------------------------

// The whole-file walk's page in the making (below).
struct Assembly;

// What the So routines of one section hand the host.
struct SectionRun {
    BitmapHeader Header;
    bool HeaderSeen;
    bool PaletteSent;
    std::vector<PaletteEntry> Palette;  // in index order
    uint32_t Aborts;
    uint32_t ScanLines;                 // SoScanLine calls in the section
    uint32_t Breaks;                    // SoBreak calls in the section
    const uint8_t* Line;                // the last line; valid until the module builds the next
    uint16_t LastBreak;                 // the kind of the last break; 0 while none came
    // The whole-file walk, which takes each line as it comes and answers the line breaks
    // itself; null: the page walk, which answers every break with 1 and reads the line after
    // VwStreamRead returns.
    Assembly* Whole;
};

// No layout has more; a longer run of SoPaletteEntry is ignored.
constexpr size_t MostPaletteEntries = 256;

bool KeepLine(Assembly* whole, const SectionRun& run, const uint8_t* line);
uint16_t AnswerLineBreak(Assembly* whole, const SectionRun& run, uint16_t kind);

SectionRun* AsRun(void* context) { return static_cast<SectionRun*>(context); }

void TakeBitmapHeader(void* context, const BitmapHeader& header)
{
    AsRun(context)->Header = header;
    AsRun(context)->HeaderSeen = true;
}

void TakePaletteBegin(void* context)
{
    AsRun(context)->PaletteSent = true;
    AsRun(context)->Palette.clear();
}

void TakePaletteEntry(void* context, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<PaletteEntry>& palette = AsRun(context)->Palette;
    if (palette.size() < MostPaletteEntries)
        palette.push_back({red, green, blue});
}

void TakeAbort(void* context) { ++AsRun(context)->Aborts; }

bool TakeScanLine(void* context, uint32_t, const uint8_t* line, size_t)
{
    SectionRun* run = AsRun(context);
    ++run->ScanLines;
    run->Line = line;
    return run->Whole == nullptr || KeepLine(run->Whole, *run, line);
}

uint16_t TakeBreak(void* context, uint16_t kind)
{
    SectionRun* run = AsRun(context);
    ++run->Breaks;
    run->LastBreak = kind;
    return run->Whole == nullptr ? 1 : AnswerLineBreak(run->Whole, *run, kind);
}

SoConsumer RunConsumer(SectionRun* run)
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

// ---- Sections and their messages -------------------------------------------------------------

constexpr const char* NoBitmapHeader = "the module sent no BitmapHeader";

std::string AbortReason(const PageLayout& layout, uint32_t pixelBits)
{
    return LayoutText(layout, pixelBits) + ": the module cannot assemble these pixels (SoAbort)";
}

// A row of the delivered layout: AnnouncedBytes, and UINT32_MAX where that does not fit (a page
// too large to keep).
uint32_t RowBytesOf(const BitmapHeader& header)
{
    const uint64_t rowBytes = AnnouncedBytes(header);
    return rowBytes < UINT32_MAX ? uint32_t(rowBytes) : UINT32_MAX;
}

// VwStreamSection for the section the session stands at (page index of the file). Refused with
// the header's reason when the module refuses it; Broken when it announced no BitmapHeader.
ReadStatus StartSection(FileSession* session, HostStream* stream, uint16_t fileId, uint32_t index,
                        const SectionRun& run, std::string* reason)
{
    if (SessionSection(session) != 0) {
        *reason = RefusalReason(stream, fileId, int(index));
        return ReadStatus::Refused;
    }
    if (!run.HeaderSeen) {
        *reason = NoBitmapHeader;
        return ReadStatus::Broken;
    }
    return ReadStatus::Ok;
}

// ---- The page walk -------------------------------------------------------------------------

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

// Opens a session at the page's section and reads its start into page.
ReadStatus StartPage(PageReader* reader, uint32_t index, SectionRun* run, FileSession* session,
                     PageDescription* page, std::string* reason)
{
    if (index >= reader->PageCount) {
        if (reader->PageCount == 0 && reader->Setup.FileId == FileIdDcx)
            *reason = NoPagesReason(reader->Stream);
        else if (index == reader->PageCount && reader->TableGoesOn)
            *reason = PageTableGoesOnReason + PageCountText(reader->PageCount) +
                      " read; the rest are left out";
        else
            *reason = "no page " + std::to_string(uint64_t(index) + 1) + ": the file has " +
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
    const ReadStatus started = StartSection(session, reader->Stream, reader->Setup.FileId, index, *run, reason);
    if (started != ReadStatus::Ok)
        return started;
    page->Header = run->Header;
    page->PaletteSent = run->PaletteSent;
    page->Palette = run->Palette;
    page->Layout = PeekPageLayout(reader->Stream, reader->Setup.FileId, int(index));
    page->Lines = LinesOf(page->Header);
    page->RowBytes = RowBytesOf(page->Header);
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
        uint8_t entry[DcxPageEntryBytes];
        const uint64_t at = DcxPageTableOffset + DcxPageEntryBytes * (uint64_t(index) + 1);
        if (ReadAt(reader->Stream, at, entry, sizeof entry) == sizeof entry) {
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
ReadStatus ReadLines(PageReader* reader, const PageDescription& page, SectionRun* run,
                     FileSession* session, RowSink sink, void* context, RowCounts* counts,
                     std::string* reason)
{
    for (uint32_t y = 0; y < page.Lines; ++y) {
        run->Line = nullptr;
        run->LastBreak = 0;
        SessionRead(session);
        if (run->LastBreak == 0) {
            *reason = "the module returned from VwStreamRead without a break";
            return ReadStatus::Broken;
        }
        if (run->Aborts != 0) {
            *reason = AbortReason(page.Layout, page.Header.PixelBits);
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
        return AbortReason(layout, header.PixelBits);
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
    uint32_t maxPages = setup.Limits.MaxPages != 0 ? setup.Limits.MaxPages : DefaultMaxPages;
    maxPages = maxPages < 32767 ? maxPages : 32767;
    reader->PageCount = CountPages(stream, setup.FileId, maxPages);
    reader->TableGoesOn = reader->PageCount == maxPages && PageTableGoesOn(stream, setup.FileId, maxPages);
}

ReadStatus DescribePage(PageReader* reader, uint32_t index, PageDescription* page,
                        std::string* reason)
{
    *page = PageDescription{};
    SectionRun run = {};
    FileSession session = {};     // closed even when StartPage fails before opening it
    const ReadStatus status = StartPage(reader, index, &run, &session, page, reason);
    CloseFileSession(&session);
    return status;
}

ReadStatus CheckPageLimits(PageReader* reader, uint32_t index, std::string* reason)
{
    PageDescription page;
    ReadStatus status = DescribePage(reader, index, &page, reason);
    if (status == ReadStatus::Ok && !page.Unserved.empty()) {  // as ReadPageRows would refuse it
        *reason = page.Unserved;
        status = page.UnservedStatus;
    }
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
    SectionRun run = {};
    FileSession session = {};
    ReadStatus status = StartPage(reader, index, &run, &session, page, reason);
    if (status == ReadStatus::Ok && !page->Unserved.empty()) {
        *reason = page->Unserved;
        status = page->UnservedStatus;
    }
    if (status == ReadStatus::Ok)
        status = CheckLimits(reader, index, *page, true, reason);
    if (status == ReadStatus::Ok)
        status = ReadLines(reader, *page, &run, &session, sink, context, counts, reason);
    if (status == ReadStatus::Ok && counts->Cut == 0 && counts->Delivered == page->Lines) {
        SessionTell(&session);      // after the last line: where the page's lines end
        page->DataEnd = SessionGetData(&session).SavedPosition;
    }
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

// ---- The whole-file walk -------------------------------------------------------------------

namespace {

// The page whose section runs, and how the walk answers its breaks.
struct Assembly {
    const SessionOptions* Options;
    Page Current;
    bool KeepCurrent;                   // rows of Current are stored
    uint16_t EndKind;                   // the break that ended the section; 0 while it runs
    bool Runaway;                       // the module went past what its header announced
};

bool KeepLine(Assembly* a, const SectionRun& run, const uint8_t* line)
{
    Page& page = a->Current;
    const uint32_t row = run.ScanLines;
    // After SoAbort the line was not written for this row: nothing of it is looked at.
    if (run.Aborts != 0 || row > page.Lines)
        return false;
    if (a->KeepCurrent && page.RowBytes > 0)
        std::memcpy(page.Pixels.get() + size_t(row - 1) * page.RowBytes, line, page.RowBytes);
    return true;
}

uint16_t AnswerLineBreak(Assembly* a, const SectionRun& run, uint16_t kind)
{
    if (kind != BreakLine) {
        a->EndKind = kind;              // BreakSection, BreakEnd, or a kind we do not know
        return 1;
    }
    if (run.Breaks >= a->Current.Lines) {
        a->Runaway = true;              // the section should have ended by now
        return 1;
    }
    return 0;
}

// Sets Lines and RowBytes from the header and decides whether rows are kept; a page that
// cannot be kept gets its failure now, and its lines still pass (answered, not stored).
void PreparePage(Assembly* s, bool wanted)
{
    Page& page = s->Current;
    page.Lines = LinesOf(page.Header);
    page.RowBytes = RowBytesOf(page.Header);
    s->KeepCurrent = false;
    if (!wanted || !DeliversRows(page.Header, page.Layout) || page.RowBytes == 0)
        return;
    const uint64_t bytes = uint64_t(page.Lines) * page.RowBytes;
    const ReadLimits& limits = s->Options->Limits;
    const uint64_t maxBytes = limits.MaxPageBytes != 0 ? limits.MaxPageBytes : DefaultMaxPageBytes;
    if (bytes > maxBytes) {
        page.Failure = std::to_string(page.Header.ImageWidth) + " x " + std::to_string(page.Lines) +
                       " pixels of " + std::to_string(page.Header.PixelBits) + " bits need " +
                       std::to_string(bytes >> 20) + " MiB; this host holds at most " +
                       std::to_string(maxBytes >> 20) + " MiB per page";
        return;
    }
    page.Pixels.reset(new (std::nothrow) uint8_t[size_t(bytes)]());
    if (page.Pixels == nullptr) {
        page.Failure = "not enough memory for " + std::to_string(bytes >> 20) + " MiB of rows";
        return;
    }
    s->KeepCurrent = true;
}

// What the section's start (and, for a module that sends them later, its reads) told the host.
void TakeSectionEvents(const SectionRun& run, Page* page)
{
    page->HeaderSeen = run.HeaderSeen;
    page->Header = run.Header;
    page->PaletteSent = run.PaletteSent;
    page->Palette = run.Palette;
    page->ScanLines = run.ScanLines;
    page->Breaks = run.Breaks;
    page->Aborts = run.Aborts;
}

// The host's verdict, once the section has ended: the reasons and warnings the page walk gives
// where it meets the same, and the whole walk's own where the module runs on.
void JudgePage(Assembly* s)
{
    Page& page = s->Current;
    if (!page.Failure.empty())
        return;
    ReadStatus unserved = ReadStatus::Ok;
    const std::string reason = UnservedReason(page.Header, page.Layout, &unserved);
    if (!reason.empty()) {
        page.Failure = reason;
    } else if (page.Aborts > 0) {   // a layout whose header the host could not read
        page.Failure = AbortReason(page.Layout, page.Header.PixelBits);
    } else if (s->Runaway) {
        page.Failure = "the module went on past the " + std::to_string(page.Lines) +
                       " lines its header announced";
    } else if (page.ScanLines == 0) {
        page.Failure = "the file holds none of the page's " + std::to_string(page.Lines) + " rows";
    }
    if (!page.Failure.empty()) {
        page.Pixels.reset();
        return;
    }
    // The line the input ended in counts as delivered here: the module's fill is in it.
    if (page.ScanLines < page.Lines)
        page.Warnings = TruncationWarnings({page.ScanLines, page.Lines - page.ScanLines, 0}, page.Lines);
}

// The page layouts, read before the module touches the stream, which is then put back at 0:
// reading them later would move the stream under the module and show in a trace.
std::vector<PageLayout> PeekLayouts(HostStream* stream, uint16_t fileId, uint32_t maxPages)
{
    std::vector<PageLayout> layouts;
    for (uint32_t index = 0; index < maxPages; ++index) {
        const PageLayout layout = PeekPageLayout(stream, fileId, int(index));
        layouts.push_back(layout);
        if (!layout.Known || fileId != FileIdDcx)
            break;
    }
    stream->Seek64(stream, SeekFromStart, 0);
    return layouts;
}

} // namespace

SessionResult RunSession(const ModuleEntries& module, HostStream* stream,
                         const SessionOptions& options, PageHandler handler, void* context)
{
    SessionResult result = {};
    const uint32_t maxPages = options.Limits.MaxPages != 0 ? options.Limits.MaxPages : DefaultMaxPages;
    const std::vector<PageLayout> layouts = PeekLayouts(stream, options.FileId, maxPages);

    Assembly assembly = {};
    assembly.Options = &options;
    SectionRun run = {};
    run.Whole = &assembly;
    SessionSetup setup = {};
    setup.FileId = options.FileId;
    setup.Consumer = RunConsumer(&run);
    setup.Trace = options.Trace;
    setup.SetOptions = options.DeliverRgba;
    setup.DeliverRgba = options.DeliverRgba;
    FileSession session;
    if (!OpenFileSession(module, stream, setup, &session, &result.Failure)) {
        CloseFileSession(&session);
        return result;
    }
    result.FormatName = session.Info.FormatName;

    for (uint32_t number = 1;; ++number) {
        if (number > maxPages) {
            result.Note = "stopped after " + std::to_string(maxPages) + " pages";
            break;
        }
        Page& page = assembly.Current;
        page = Page{};
        page.Number = int(number);
        if (number - 1 < layouts.size())
            page.Layout = layouts[number - 1];
        assembly.EndKind = 0;
        assembly.Runaway = false;
        assembly.KeepCurrent = false;
        run = SectionRun{};
        run.Whole = &assembly;
        std::string reason;
        const ReadStatus started = StartSection(&session, stream, options.FileId, number - 1, run, &reason);
        TakeSectionEvents(run, &page);
        if (started != ReadStatus::Ok) {
            page.Failure = reason;
            handler(page, context);
            ++result.Pages;
            break;
        }
        const bool wanted = options.KeepRows && (options.OnlyPage == 0 || uint32_t(options.OnlyPage) == number);
        PreparePage(&assembly, wanted);
        // VwStreamRead returns only when a break is answered nonzero: at the section's end or
        // when the module goes past its own line count. A return without a new break is a
        // module fault, not a reason to call again forever.
        while (assembly.EndKind == 0 && !assembly.Runaway) {
            const uint32_t breaksBefore = run.Breaks;
            SessionRead(&session);
            if (run.Breaks == breaksBefore) {
                assembly.Runaway = true;
                break;
            }
        }
        TakeSectionEvents(run, &page);
        page.EndBreak = assembly.EndKind;
        JudgePage(&assembly);
        handler(page, context);
        ++result.Pages;
        if (assembly.Runaway) {
            result.Failure = "page " + std::to_string(number) + ": the session broke off";
            break;
        }
        if (assembly.EndKind != BreakSection)
            break;
        if (options.OnlyPage != 0 && number >= uint32_t(options.OnlyPage))
            break;
    }

    CloseFileSession(&session);
    return result;
}

} // namespace pcxhost
