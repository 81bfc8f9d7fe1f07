// RunSession over a FileSession, and its consumer of the So routines' events: the break
// answers by the page, the assembly of rows into a Page and the verdict on each page. Writes no
// files and prints nothing.
#include "session.h"

#include "file_session.h"
#include "page_reader.h"

#include <cstring>
#include <new>

namespace pcxhost {

namespace {

// The page assembly: what RunSession's consumer keeps while a section runs.
struct Assembly {
    const SessionOptions* Options;
    Page Current;
    bool KeepCurrent;                   // rows of Current are stored
    uint16_t EndKind;                   // the break that ended the section; 0 while it runs
    bool Runaway;                       // the module went past what its header announced
};

Assembly* AsAssembly(void* context) { return static_cast<Assembly*>(context); }

// ---- The consumer -------------------------------------------------------------------------

void TakeBitmapHeader(void* context, const BitmapHeader& header)
{
    Page& page = AsAssembly(context)->Current;
    page.Header = header;
    page.HeaderSeen = true;
}

void TakePaletteBegin(void* context)
{
    Page& page = AsAssembly(context)->Current;
    page.PaletteSent = true;
    page.Palette.clear();
}

void TakePaletteEntry(void* context, uint8_t red, uint8_t green, uint8_t blue)
{
    Page& page = AsAssembly(context)->Current;
    if (page.Palette.size() < 256)      // no layout has more; a longer run is ignored
        page.Palette.push_back({red, green, blue});
}

void TakeAbort(void* context) { ++AsAssembly(context)->Current.Aborts; }

bool TakeScanLine(void* context, uint32_t, const uint8_t* line, size_t)
{
    Assembly* a = AsAssembly(context);
    Page& page = a->Current;
    const uint32_t row = ++page.ScanLines;
    // After SoAbort the line was not written for this row: nothing of it is looked at.
    if (page.Aborts != 0 || row > page.Lines)
        return false;
    if (a->KeepCurrent && page.RowBytes > 0)
        std::memcpy(page.Pixels.get() + size_t(row - 1) * page.RowBytes, line, page.RowBytes);
    return true;
}

uint16_t AnswerBreak(void* context, uint16_t kind)
{
    Assembly* a = AsAssembly(context);
    Page& page = a->Current;
    ++page.Breaks;
    if (kind != BreakLine) {
        a->EndKind = kind;              // BreakSection, BreakEnd, or a kind we do not know
        return 1;
    }
    if (page.Breaks >= page.Lines) {
        a->Runaway = true;              // the section should have ended by now
        return 1;
    }
    return 0;
}

SoConsumer PageAssembly(Assembly* assembly)
{
    SoConsumer consumer = {};
    consumer.Context = assembly;
    consumer.BitmapHeader = TakeBitmapHeader;
    consumer.PaletteBegin = TakePaletteBegin;
    consumer.PaletteEntry = TakePaletteEntry;
    consumer.Abort = TakeAbort;
    consumer.ScanLine = TakeScanLine;
    consumer.Break = AnswerBreak;
    return consumer;
}

// ---- Pages --------------------------------------------------------------------------------

// Sets Lines and RowBytes from the header and decides whether rows are kept; a page that
// cannot be kept gets its failure now, and its lines still pass (answered, not stored).
void PreparePage(Assembly* s, bool wanted)
{
    Page& page = s->Current;
    page.Lines = LinesOf(page.Header);
    const uint64_t rowBytes = AnnouncedBytes(page.Header);
    page.RowBytes = rowBytes < UINT32_MAX ? uint32_t(rowBytes) : UINT32_MAX;  // then too big to keep
    s->KeepCurrent = false;
    if (!wanted || !DeliversRows(page.Header, page.Layout) || page.RowBytes == 0)
        return;
    const uint64_t bytes = uint64_t(page.Lines) * page.RowBytes;
    const SessionLimits& limits = s->Options->Limits;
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

uint32_t HighestIndexOf(const Page& page)
{
    const uint32_t width = uint32_t(page.Header.ImageWidth);
    uint32_t highest = 0;
    for (uint32_t row = 0; row < page.Lines; ++row) {
        const uint32_t inRow = HighestIndexInRow(page.Pixels.get() + size_t(row) * page.RowBytes, width,
                                                 page.Header.PixelBits);
        highest = inRow > highest ? inRow : highest;
    }
    return highest;
}

// The host's verdict, once the section has ended.
void JudgePage(Assembly* s)
{
    Page& page = s->Current;
    const uint32_t flags = page.Header.ImageFlags;
    if (!page.Failure.empty())
        return;
    ReadStatus unserved = ReadStatus::Ok;
    const std::string reason = UnservedReason(page.Header, page.Layout, &unserved);   // as pcxread's
    if (!reason.empty()) {
        page.Failure = reason;
    } else if (page.Aborts > 0) {   // a layout whose header the host could not read
        page.Failure = LayoutText(page) + ": the module cannot assemble these pixels (SoAbort)";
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
    if (page.ScanLines < page.Lines) {
        const uint32_t missing = page.Lines - page.ScanLines;
        page.Warnings.push_back("file ends early: " + std::to_string(missing) + " of " +
                                std::to_string(page.Lines) + " rows missing, filled with zeros");
    }
    if (flags == ImagePalette && s->KeepCurrent) {
        page.HighestIndex = HighestIndexOf(page);
        for (const std::string& warning : PaletteWarnings(page.Palette.size(), page.HighestIndex))
            page.Warnings.push_back(warning);
    }
}

// The page layouts, read before the module touches the stream, which is then put back at 0.
std::vector<PageLayout> PeekLayouts(HostStream* stream, uint16_t fileId, int maxPages)
{
    std::vector<PageLayout> layouts;
    for (int index = 0; index < maxPages; ++index) {
        const PageLayout layout = PeekPageLayout(stream, fileId, index);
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
    const int maxPages = options.Limits.MaxPages > 0 ? options.Limits.MaxPages : DefaultMaxPages;
    const std::vector<PageLayout> layouts = PeekLayouts(stream, options.FileId, maxPages);

    Assembly assembly = {};
    assembly.Options = &options;
    SessionSetup setup = {};
    setup.FileId = options.FileId;
    setup.Consumer = PageAssembly(&assembly);
    setup.Trace = options.Trace;
    setup.SetOptions = options.DeliverRgba;
    setup.DeliverRgba = options.DeliverRgba;
    FileSession session;
    if (!OpenFileSession(module, stream, setup, &session, &result.Failure)) {
        CloseFileSession(&session);
        return result;
    }
    result.FormatName = session.Info.FormatName;

    for (int number = 1;; ++number) {
        if (number > maxPages) {
            result.Note = "stopped after " + std::to_string(maxPages) + " pages";
            break;
        }
        assembly.Current = Page{};
        assembly.Current.Number = number;
        if (size_t(number - 1) < layouts.size())
            assembly.Current.Layout = layouts[size_t(number - 1)];
        assembly.EndKind = 0;
        assembly.Runaway = false;
        assembly.KeepCurrent = false;
        const uint16_t status = SessionSection(&session);
        if (status != 0 || !assembly.Current.HeaderSeen) {
            assembly.Current.Failure = status != 0 ? RefusalReason(stream, options.FileId, number - 1)
                                                   : "the module sent no BitmapHeader";
            handler(assembly.Current, context);
            ++result.Pages;
            break;
        }
        const bool wanted = options.KeepRows && (options.OnlyPage == 0 || options.OnlyPage == number);
        PreparePage(&assembly, wanted);
        // VwStreamRead returns only when a break is answered nonzero: at the section's end or
        // when the module goes past its own line count. A return without a new break is a
        // module fault, not a reason to call again forever.
        while (assembly.EndKind == 0 && !assembly.Runaway) {
            const uint32_t breaksBefore = assembly.Current.Breaks;
            SessionRead(&session);
            if (assembly.Current.Breaks == breaksBefore) {
                assembly.Runaway = true;
                break;
            }
        }
        assembly.Current.EndBreak = assembly.EndKind;
        JudgePage(&assembly);
        handler(assembly.Current, context);
        ++result.Pages;
        if (assembly.Runaway) {
            result.Failure = "page " + std::to_string(number) + ": the session broke off";
            break;
        }
        if (assembly.EndKind != BreakSection)
            break;
        if (options.OnlyPage != 0 && number >= options.OnlyPage)
            break;
    }

    CloseFileSession(&session);
    return result;
}

} // namespace pcxhost
