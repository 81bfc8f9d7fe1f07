// RunSession and the host's So routines: the calling order, the break answers, the assembly of
// rows into a Page and the verdict on each page. Writes no files and prints nothing.
#include "session.h"

#include <cstring>
#include <new>

namespace pcxhost {

namespace {

// Everything the So routines need; User1 points here.
struct Session {
    const SessionOptions* Options;
    uint16_t FileId;
    const TraceSink* Trace;             // null: no trace
    Page Current;
    bool KeepCurrent;                   // rows of Current are stored
    uint16_t EndKind;                   // the break that ended the section; 0 while it runs
    bool Runaway;                       // the module went past what its header announced
};

Session* AsSession(void* user1) { return static_cast<Session*>(user1); }

void Trace(const Session* s, const std::string& line)
{
    if (s->Trace != nullptr)
        s->Trace->Write(s->Trace->Context, line);
}

// ---- The So routines ----------------------------------------------------------------------

void OnSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, void* user1, void*)
{
    Trace(AsSession(user1), "SoSectionKind(" + SectionKindName(kind) + ", " +
                                std::to_string(zero1) + ", " + std::to_string(zero2) + ")");
}

void OnBitmapHeader(const void* bitmapHeader52, void* user1, void*)
{
    Session* s = AsSession(user1);
    Page& page = s->Current;
    std::memcpy(&page.Header, bitmapHeader52, sizeof page.Header);
    page.HeaderSeen = true;
    Trace(s, BitmapHeaderTrace(page.Header));
}

void OnPaletteBegin(void* user1, void*)
{
    Session* s = AsSession(user1);
    s->Current.PaletteSent = true;
    s->Current.Palette.clear();
    Trace(s, "SoPaletteBegin()");
}

void OnPaletteEntry(uint8_t red, uint8_t green, uint8_t blue, void* user1, void*)
{
    Session* s = AsSession(user1);
    if (s->Current.Palette.size() < 256)    // no layout has more; a longer run is ignored
        s->Current.Palette.push_back({red, green, blue});
    Trace(s, "SoPaletteEntry(" + std::to_string(red) + ", " + std::to_string(green) + ", " +
                 std::to_string(blue) + ")");
}

void OnPaletteEnd(void* user1, void*)
{
    Trace(AsSession(user1), "SoPaletteEnd()");
}

void OnAbort(uint16_t one, void* user1, void*)
{
    Session* s = AsSession(user1);
    ++s->Current.Aborts;
    Trace(s, "SoAbort(" + std::to_string(one) + ")");
}

void OnScanLine(const uint8_t* line, void* user1, void*)
{
    Session* s = AsSession(user1);
    Page& page = s->Current;
    const uint32_t row = ++page.ScanLines;
    // After SoAbort the line was not written for this row: nothing of it is looked at.
    if (page.Aborts == 0 && row <= page.Lines) {
        if (s->KeepCurrent && page.RowBytes > 0)
            std::memcpy(page.Pixels.get() + size_t(row - 1) * page.RowBytes, line, page.RowBytes);
        if (s->Trace != nullptr)
            Trace(s, ScanLineTrace(row, line, page.RowBytes));
    } else {
        Trace(s, "SoScanLine(row " + std::to_string(row) + ": not read)");
    }
}

uint16_t OnBreak(uint16_t kind, uint32_t zero, void* user1, void*)
{
    Session* s = AsSession(user1);
    Page& page = s->Current;
    ++page.Breaks;
    uint16_t answer = 0;
    if (kind != BreakLine) {
        s->EndKind = kind;              // BreakSection, BreakEnd, or a kind we do not know
        answer = 1;
    } else if (page.Breaks >= page.Lines) {
        s->Runaway = true;              // the section should have ended by now
        answer = 1;
    }
    Trace(s, "SoBreak(" + BreakKindName(kind) + ", " + std::to_string(zero) + ") = " +
                 std::to_string(answer));
    return answer;
}

// ---- Pages --------------------------------------------------------------------------------

uint32_t LinesOf(const BitmapHeader& header)
{
    const uint16_t lines = uint16_t(header.ImageHeight);
    return lines == 0 ? 65536u : lines;
}

uint32_t RowBytesOf(const BitmapHeader& header)
{
    if (header.ImageWidth <= 0)
        return 0;
    return uint32_t((uint64_t(uint32_t(header.ImageWidth)) * header.PixelBits + 7) / 8);
}

bool Delivers(uint32_t pixelBits)
{
    return pixelBits == 1 || pixelBits == 4 || pixelBits == 8 || pixelBits == 24;
}

// Sets Lines and RowBytes from the header and decides whether rows are kept; a page that
// cannot be kept gets its failure now, and its lines still pass (answered, not stored).
void PreparePage(Session* s, bool wanted)
{
    Page& page = s->Current;
    page.Lines = LinesOf(page.Header);
    page.RowBytes = RowBytesOf(page.Header);
    s->KeepCurrent = false;
    if (!wanted || !Delivers(page.Header.PixelBits) || page.RowBytes == 0)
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
        const uint8_t* line = page.Pixels.get() + size_t(row) * page.RowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t index = page.Header.PixelBits == 8 ? line[x]
                                   : (x & 1) != 0 ? line[x / 2] & 0x0Fu
                                                  : uint32_t(line[x / 2] >> 4);
            highest = index > highest ? index : highest;
        }
    }
    return highest;
}

// The host's verdict, once the section has ended.
void JudgePage(Session* s)
{
    Page& page = s->Current;
    const uint32_t flags = page.Header.ImageFlags;
    if (!page.Failure.empty())
        return;
    if (flags != ImageMono && flags != ImageGray && flags != ImagePalette && flags != ImageRgb) {
        page.Failure = "image kind " + std::to_string(flags) + " is none this host knows";
    } else if (page.Aborts > 0) {
        page.Failure = LayoutText(page) + ": the module cannot assemble these pixels (SoAbort)";
    } else if (!Delivers(page.Header.PixelBits)) {
        page.Failure = LayoutText(page) + " deliver no scan lines";
    } else if (page.Header.ImageWidth <= 0) {
        page.Failure = "width " + std::to_string(page.Header.ImageWidth) + ": no pixels to draw";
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
        const size_t entries = page.Palette.size();
        if (entries == 0)
            page.Warnings.push_back("the file has no palette for this page: indices written as gray levels");
        else if (page.HighestIndex >= entries)
            page.Warnings.push_back("pixels use index " + std::to_string(page.HighestIndex) +
                                    " but the palette has " + std::to_string(entries) +
                                    " entries: the missing ones are black");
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

template <typename Fn>
SoRoutine AsRoutine(Fn fn)
{
    return reinterpret_cast<SoRoutine>(fn);
}

} // namespace

SessionResult RunSession(const ModuleEntries& module, HostStream* stream,
                         const SessionOptions& options, PageHandler handler, void* context)
{
    SessionResult result = {};
    const int maxPages = options.Limits.MaxPages > 0 ? options.Limits.MaxPages : DefaultMaxPages;
    const std::vector<PageLayout> layouts = PeekLayouts(stream, options.FileId, maxPages);

    TracingStream tracing = {};
    HostStream* given = stream;
    if (options.Trace != nullptr) {
        InitTracingStream(stream, *options.Trace, &tracing);
        given = &tracing.Ops;
    }

    Session session = {};
    session.Options = &options;
    session.FileId = options.FileId;
    session.Trace = options.Trace;
    auto host = [&](const std::string& line) { Trace(&session, "> " + line); };

    FilterProc* proc = module.AllocProc();
    host("VwAllocProc");
    if (proc == nullptr) {
        result.Failure = "the module could not allocate a FilterProc";
        return result;
    }
    module.SetUser(&session, nullptr, proc);
    host("VwSetUser");
    LocalStream* local = nullptr;
    module.LocalUp(given, &local, proc);
    host(std::string("VwLocalUp") + (local == nullptr ? " = null" : ""));
    if (local == nullptr) {
        module.FreeProc(proc);
        result.Failure = "the module could not build its LocalStream";
        return result;
    }
    // One row per routine the module calls; registered after VwLocalUp, which resets them.
    const struct { int16_t Id; SoRoutine Routine; } routines[] = {
        {SoBreakId, AsRoutine<SoBreakFn>(OnBreak)},
        {SoSectionKindId, AsRoutine<SoSectionKindFn>(OnSectionKind)},
        {SoAbortId, AsRoutine<SoAbortFn>(OnAbort)},
        {SoBitmapHeaderId, AsRoutine<SoBitmapHeaderFn>(OnBitmapHeader)},
        {SoPaletteBeginId, AsRoutine<SoPaletteBeginFn>(OnPaletteBegin)},
        {SoPaletteEntryId, AsRoutine<SoPaletteEntryFn>(OnPaletteEntry)},
        {SoPaletteEndId, AsRoutine<SoPaletteEndFn>(OnPaletteEnd)},
        {SoScanLineId, AsRoutine<SoScanLineFn>(OnScanLine)},
    };
    for (const auto& r : routines)
        module.SetSoRtn(r.Id, r.Routine, proc);
    host("VwSetSoRtn for ids 5, 18, 20, 26, 27, 28, 29, 30");

    FileInfo info = {};
    const uint16_t opened = module.StreamOpen(local, options.FileId, nullptr, &info, proc);
    info.FormatName[sizeof info.FormatName - 1] = '\0';
    result.FormatName = info.FormatName;
    host("VwStreamOpen(" + std::to_string(options.FileId) + ") = " + std::to_string(opened) +
         ", FormatName \"" + result.FormatName + "\"");

    for (int number = 1;; ++number) {
        if (number > maxPages) {
            result.Note = "stopped after " + std::to_string(maxPages) + " pages";
            break;
        }
        session.Current = Page{};
        session.Current.Number = number;
        if (size_t(number - 1) < layouts.size())
            session.Current.Layout = layouts[size_t(number - 1)];
        session.EndKind = 0;
        session.Runaway = false;
        session.KeepCurrent = false;
        host("VwStreamSection");
        const uint16_t status = module.StreamSection(local, proc);
        Trace(&session, "< VwStreamSection = " + std::to_string(status));
        if (status != 0 || !session.Current.HeaderSeen) {
            session.Current.Failure = status != 0 ? "the module refused the page's header"
                                                  : "the module sent no BitmapHeader";
            handler(session.Current, context);
            ++result.Pages;
            break;
        }
        const bool wanted = options.KeepRows && (options.OnlyPage == 0 || options.OnlyPage == number);
        PreparePage(&session, wanted);
        // VwStreamRead returns only when a break is answered nonzero: at the section's end or
        // when the module goes past its own line count. A return without a new break is a
        // module fault, not a reason to call again forever.
        while (session.EndKind == 0 && !session.Runaway) {
            const uint32_t breaksBefore = session.Current.Breaks;
            host("VwStreamRead");
            const uint16_t read = module.StreamRead(local, proc);
            Trace(&session, "< VwStreamRead = " + std::to_string(read));
            if (session.Current.Breaks == breaksBefore) {
                session.Runaway = true;
                break;
            }
        }
        session.Current.EndBreak = session.EndKind;
        JudgePage(&session);
        handler(session.Current, context);
        ++result.Pages;
        if (session.Runaway) {
            result.Failure = "page " + std::to_string(number) + ": the session broke off";
            break;
        }
        if (session.EndKind != BreakSection)
            break;
        if (options.OnlyPage != 0 && number >= options.OnlyPage)
            break;
    }

    module.StreamClose(local, proc);
    host("VwStreamClose");
    HostStream* back = nullptr;
    module.LocalDown(local, &back);
    host(std::string("VwLocalDown") + (back == given ? "" : ", handed back another stream"));
    module.FreeProc(proc);
    host("VwFreeProc");
    return result;
}

} // namespace pcxhost
