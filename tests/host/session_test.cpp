// The session driver over the built module: pages assembled from fixture files of each
// layout, the verdicts on broken ones, the runaway limits, page selection and the trace; and
// the step-wise FileSession under it: its calling order, the scripted break limit, and the
// check of the user values the So routines receive.
#include "file_session.h"
#include "host_stream.h"
#include "page_reader.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace pcxhost;

namespace {

// Loads the module once for all tests. The order of the statics matters: module and error must
// exist before the initialiser of loaded fills them. The expectation runs on every call, so after
// a failed load each test that asks for the module reports the same error.
const LoadedModule& Module()
{
    static LoadedModule module;
    static std::string error;
    static const bool loaded = [] {
        const char* path = std::getenv("PCXFILTER_MODULE");
        return LoadModule(path != nullptr ? path : DefaultModulePath(), module, error);
    }();
    EXPECT_TRUE(loaded) << error;
    return module;
}

struct SessionRun {
    SessionResult Result;
    std::vector<Page> Pages;
};

// The page callback given to RunSession. The context has to be a vector of Page, and the page is
// moved out, rows included, so the tests can look at it after the session has ended.
void Keep(Page& page, void* context) { static_cast<std::vector<Page>*>(context)->push_back(std::move(page)); }

SessionRun RunOver(const Bytes& file, uint16_t fileId, SessionOptions options = {})
{
    MemoryStream stream;
    InitMemoryStream(file.data(), file.size(), &stream);
    // FileId and KeepRows are overwritten whatever the caller set; limits, page selection and
    // trace pass through unchanged.
    options.FileId = fileId;
    options.KeepRows = true;
    SessionRun run;
    run.Result = RunSession(Module().Entries, &stream.Ops, options, Keep, &run.Pages);
    return run;
}

// Copies one packed row, padding bits included. The page must have Pixels and y must be below its
// line count; neither is checked here.
Bytes Row(const Page& page, uint32_t y)
{
    const uint8_t* start = page.Pixels.get() + size_t(y) * page.RowBytes;
    return Bytes(start, start + page.RowBytes);
}

// Rows of pixel values: value(x, y) for a width and height.
std::vector<std::vector<uint32_t>> Pixels(int width, int height, uint32_t (*value)(int, int))
{
    std::vector<std::vector<uint32_t>> rows(size_t(height), std::vector<uint32_t>(size_t(width), 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[size_t(y)][size_t(x)] = value(x, y);
    return rows;
}

// The page's palette source as the host tells it, or NoSource for a page without one.
constexpr int NoSource = -1;
// Keeps two cases apart: NoSource for a page to which the question doesn't apply, such as mono or
// gray, and PaletteNone for an indexed page that came without colours.
int SourceOf(const Page& page, uint16_t fileId)
{
    PaletteSources source = PaletteNone;
    return PaletteSourceOf(page, fileId, &source) ? int(source) : NoSource;
}

struct PageCase {
    const char* name;
    Bytes file;
    uint16_t fileId;
    // Width is in pixels and bits is per whole pixel, so 4 planes of 1 bit count as 4.
    uint32_t flags, width, lines, bits;
    int paletteSource;              // a PaletteSources value, or NoSource
    size_t paletteEntries;
    Bytes firstRow;                 // the row as the host keeps it
};

// Fields not named keep the defaults of PcxFields. The limits are inclusive, so Xmax 9 means 10
// columns and Ymax 2 means 3 rows; the Pixels call of a case has to use the same size.
const PcxFields Mono{.BitsPerPlane = 1, .Xmax = 9, .Ymax = 2};      // 10 x 3
const PcxFields Planes4{.BitsPerPlane = 1, .Xmax = 2, .Ymax = 1, .NPlanes = 4};
const PcxFields Version3{.Version = 3, .BitsPerPlane = 4, .Xmax = 2, .Ymax = 1};
const PcxFields Gray{.Xmax = 2, .Ymax = 1, .PaletteInfo = 2};
const PcxFields Rgb{.Xmax = 1, .Ymax = 1, .NPlanes = 3};

// Makes neighbouring rows differ: at width 4 row 0 is 0, 1, 2, 3 and row 1 is 3, 4, 5, 6. With 3 x
// 2 pixels the values reach 5 and fit in 4 bits.
uint32_t Index(int x, int y) { return uint32_t(x + 3 * y); }

std::vector<PageCase> PageCases()
{
    // The first rows follow from the pixel values. Alternating 0 and 1 over 10 pixels packs to
    // 0x55, 0x40, with the last six bits unused. Indices 0, 1, 2 in 4 bits give 0x01, 0x20. The
    // RGB value 0x030201 is kept lowest byte first as 1, 2, 3, and doubled for the second pixel as
    // 2, 4, 6. In the Ami Pro case with 4 planes only the first plane is set, so every pixel is
    // index 1 and each byte 0x11.
    return {
        {"mono, width 10", PcxFromPixels(Mono, Pixels(10, 3, [](int x, int) { return uint32_t(x & 1); })),
         FileIdPcx, ImageMono, 10, 3, 1, NoSource, 0, {0x55, 0x40}},
        {"8-bit with trailing palette", PcxFromPixels(PcxFields{}, Pixels(4, 2, Index), DistinctPalette256()),
         FileIdPcx, ImagePalette, 4, 2, 8, PaletteTrailing256, 256, {0, 1, 2, 3}},
        {"4 planes of 1 bit, header palette", PcxFromPixels(Planes4, Pixels(3, 2, Index)),
         FileIdPcx, ImagePalette, 3, 2, 4, PaletteHeader16, 16, {0x01, 0x20}},
        {"version 3: the built-in 16 colours", PcxFromPixels(Version3, Pixels(3, 2, Index)),
         FileIdPcx, ImagePalette, 3, 2, 4, PaletteDefault16, 16, {0x01, 0x20}},
        {"PaletteInfo 2: gray, no palette", PcxFromPixels(Gray, Pixels(3, 2, Index)),
         FileIdPcx, ImageGray, 3, 2, 8, NoSource, 0, {0, 1, 2}},
        {"24-bit in 3 planes", PcxFromPixels(Rgb, Pixels(2, 2, [](int x, int) { return uint32_t(0x030201 * (x + 1)); })),
         FileIdPcx, ImageRgb, 2, 2, 24, NoSource, 0, {1, 2, 3, 2, 4, 6}},
        {"Ami Pro Snapshot, 8 bits: the fixed 256 colours", AmiFile(AmiFields{}, {{9, 8, 7, 6}, {1, 2, 3, 4}}),
         FileIdAmiSnapshot, ImagePalette, 4, 2, 8, PaletteFixed256, 256, {9, 8, 7, 6}},
        {"Ami Pro Snapshot, 4 planes of 1 bit", AmiFile(AmiFields{.Width = 8, .Height = 1, .BitsPerPlane = 1, .NPlanes = 4},
                                                        {{0xFF, 0x00, 0x00, 0x00}}),
         FileIdAmiSnapshot, ImagePalette, 8, 1, 4, PaletteDefault16, 16, {0x11, 0x11, 0x11, 0x11}},
        {"Ami Pro Snapshot, 4 bits in 1 plane: no colours", AmiFile(AmiFields{.Width = 2, .Height = 1, .BitsPerPlane = 4},
                                                                    {{0x5A}}),
         FileIdAmiSnapshot, ImagePalette, 2, 1, 4, PaletteNone, 0, {0x5A}},
    };
}

TEST(RunSession, PagesOfEachLayout)
{
    for (const PageCase& c : PageCases()) {
        SCOPED_TRACE(c.name);
        const SessionRun run = RunOver(c.file, c.fileId);
        // Asserted, not just expected, because the lines below index the first page.
        ASSERT_EQ(run.Pages.size(), 1u);
        EXPECT_EQ(run.Result.Failure, "");
        const Page& page = run.Pages[0];
        EXPECT_EQ(page.Failure, "");
        EXPECT_EQ(page.Header.ImageFlags, c.flags);
        EXPECT_EQ(page.Header.ImageWidth, int32_t(c.width));
        EXPECT_EQ(page.Lines, c.lines);
        EXPECT_EQ(page.Header.PixelBits, c.bits);
        EXPECT_EQ(SourceOf(page, c.fileId), c.paletteSource);
        EXPECT_EQ(page.Palette.size(), c.paletteEntries);
        // Lines comes from the header, ScanLines counts what was delivered. They agree here
        // because these files are complete; the broken ones further down pull them apart.
        EXPECT_EQ(page.ScanLines, c.lines);
        EXPECT_EQ(page.EndBreak, BreakEnd);
        // Row reads through this pointer without a check, so a null one has to stop the test here.
        ASSERT_NE(page.Pixels, nullptr);
        EXPECT_EQ(Row(page, 0), c.firstRow);
    }
}

TEST(RunSession, DcxPagesOneAfterAnother)
{
    const Bytes mono = PcxFromPixels(Mono, Pixels(10, 3, [](int, int) { return 1u; }));
    const Bytes eight = PcxFromPixels(PcxFields{}, Pixels(4, 2, Index), DistinctPalette256());
    // The middle page differs from its neighbours in kind, size and palette, so anything carried
    // over from one page to the next would show.
    const Bytes dcx = DcxFile({mono, eight, mono});
    const SessionRun run = RunOver(dcx, FileIdDcx);
    EXPECT_EQ(run.Result.FormatName, "DCX");
    ASSERT_EQ(run.Pages.size(), 3u);
    // A page followed by another ends with BreakSection; only the last one ends with BreakEnd.
    EXPECT_EQ(run.Pages[0].EndBreak, BreakSection);
    EXPECT_EQ(run.Pages[1].EndBreak, BreakSection);
    EXPECT_EQ(run.Pages[2].EndBreak, BreakEnd);
    EXPECT_EQ(run.Pages[1].Header.ImageFlags, uint32_t(ImagePalette));
    EXPECT_EQ(SourceOf(run.Pages[1], FileIdDcx), PaletteTrailing256);
    EXPECT_EQ(run.Pages[1].Palette[5].Green, 250);          // DistinctPalette256: 255 - i
    // Ten set pixels fill one byte and the top two bits of the next, hence FF C0.
    EXPECT_EQ(Row(run.Pages[2], 2), (Bytes{0xFF, 0xC0}));

    SessionOptions onlySecond = {};
    // Pages are counted from 1, so this asks for the 8-bit page in the middle.
    onlySecond.OnlyPage = 2;
    const SessionRun second = RunOver(dcx, FileIdDcx, onlySecond);
    ASSERT_EQ(second.Pages.size(), 2u);                     // stops after the page asked for
    // The page before the chosen one still goes through the callback, but without its rows.
    EXPECT_EQ(second.Pages[0].Pixels, nullptr);
    EXPECT_EQ(Row(second.Pages[1], 1), (Bytes{3, 4, 5, 6}));
}

struct OutcomeCase {
    const char* name;
    Bytes file;
    uint16_t fileId;
    const char* failure;            // "" when the page makes a picture
    const char* warning;            // expected in the first warning; "" for none
    // Lines the module delivered, which can be above 0 even for a page that fails.
    uint32_t scanLines;
};

// Takes its argument by value, so the caller's file stays whole for the next case. keep must not
// exceed the size, or resize would add zeros instead of cutting.
Bytes Cut(Bytes bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

std::vector<OutcomeCase> OutcomeCases()
{
    const Bytes fourLines = PcxFile(PcxFields{.Encoding = 0, .Ymax = 3},
                                    {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    return {
        {"input ends inside line 2: 2 rows missing", Cut(fourLines, 128 + 6), FileIdPcx, "",
         "file ends early: 2 of 4 rows missing, filled with zeros", 2},
        // The line during which the input ends is delivered (all 0xFF here), the rest are not.
        {"header alone", Cut(fourLines, 128), FileIdPcx, "",
         "file ends early: 3 of 4 rows missing", 1},
        {"8 bits in 4 planes", PcxFile(PcxFields{.NPlanes = 4}, {Bytes(16, 1), Bytes(16, 2)}), FileIdPcx,
         "8 bits in 4 planes deliver no scan lines", "", 0},
        {"8 bits in 2 planes call SoAbort", PcxFile(PcxFields{.NPlanes = 2}, {Bytes(8, 1), Bytes(8, 2)}), FileIdPcx,
         "8 bits in 2 planes: the module cannot assemble these pixels (SoAbort)", "", 2},
        {"5 planes: header refused", PcxFile(PcxFields{.NPlanes = 5}, {Bytes(20, 1)}), FileIdPcx,
         "NPlanes 5: at most 4", "", 0},
        {"unknown file id: refused", PcxFile(PcxFields{}, {Bytes(4, 1), Bytes(4, 2)}), 1000,
         "file id 1000 is none of the module's (1502, 1539, 5002)", "", 0},
        {"Xmax below Xmin", PcxFile(PcxFields{.Xmin = 5, .Xmax = 2, .BytesPerLine = 2}, {Bytes(2, 1), Bytes(2, 2)}),
         FileIdPcx, "width -2: no pixels to draw", "", 2},
        {"height 0 counts 65536 lines", PcxFile(PcxFields{.Encoding = 0, .Ymax = -1}, {{1, 2, 3, 4}}), FileIdPcx, "",
         "file ends early: 65534 of 65536 rows missing", 2},
        // No colours is no fault of the page's: what a picture of it shows is its writer's choice.
        {"8-bit PCX without its trailing palette", PcxFile(PcxFields{}, {Bytes(4, 1), Bytes(4, 2)}), FileIdPcx, "",
         "", 2},
    };
}

TEST(RunSession, VerdictsOnBrokenPages)
{
    for (const OutcomeCase& c : OutcomeCases()) {
        SCOPED_TRACE(c.name);
        const SessionRun run = RunOver(c.file, c.fileId);
        // Even a refused header or an unknown file id produces one page, which carries the failure
        // text.
        ASSERT_EQ(run.Pages.size(), 1u);
        const Page& page = run.Pages[0];
        EXPECT_EQ(page.Failure, c.failure);
        EXPECT_EQ(page.ScanLines, c.scanLines);
        // A failure is the complete expected text, and such a page must hold no pixels. A page
        // with only warnings is still a picture.
        if (*c.failure != '\0') {
            EXPECT_EQ(page.Pixels, nullptr);        // nothing to write from
        }
        if (*c.warning == '\0') {
            EXPECT_TRUE(page.Warnings.empty()) << page.Warnings[0];
        } else {
            ASSERT_FALSE(page.Warnings.empty());
            // Position 0 means the warning has to begin with the expected text; more may follow,
            // as in the header-alone case, which leaves out the end of the sentence.
            EXPECT_EQ(page.Warnings[0].find(c.warning), 0u) << page.Warnings[0];
        }
    }
}

TEST(RunSession, MissingRowsAreZero)
{
    // Three lines of 4 bytes are announced, but the data stops after 2 bytes of the second. One
    // row is therefore cut and one is absent, and the two are filled differently.
    const Bytes file = PcxFile(PcxFields{.Encoding = 0, .Ymax = 2}, {{1, 2, 3, 4}, {5, 6}});
    const SessionRun run = RunOver(file, FileIdPcx);
    ASSERT_EQ(run.Pages.size(), 1u);
    const Page& page = run.Pages[0];
    EXPECT_EQ(Row(page, 1), (Bytes{5, 6, 0xFF, 0xFF}));     // the module completes the cut line
    EXPECT_EQ(Row(page, 2), (Bytes{0, 0, 0, 0}));           // the host fills the row it never got
}

TEST(RunSession, LimitsEndRunawayFiles)
{
    const Bytes page = PcxFromPixels(Mono, Pixels(10, 3, [](int, int) { return 0u; }));
    SessionOptions twoPages = {};
    // The file has five pages. Reaching the limit is reported in Note, and the two pages already
    // passed on are kept.
    twoPages.Limits.MaxPages = 2;
    const SessionRun many = RunOver(DcxFile({page, page, page, page, page}), FileIdDcx, twoPages);
    EXPECT_EQ(many.Pages.size(), 2u);
    EXPECT_EQ(many.Result.Note, "stopped after 2 pages");

    SessionOptions small = {};
    // Three rows of 10 one-bit pixels take 2 bytes each, 6 in all, which is over the 4 allowed.
    small.Limits.MaxPageBytes = 4;
    const SessionRun big = RunOver(page, FileIdPcx, small);
    ASSERT_EQ(big.Pages.size(), 1u);
    EXPECT_NE(big.Pages[0].Failure.find("this host holds at most"), std::string::npos);
    // One break follows each of the three lines, so the page was read to its end although its rows
    // could not be held.
    EXPECT_EQ(big.Pages[0].Breaks, 3u);                     // its lines still passed
}

TEST(RunSession, TraceShowsEveryCallIntoTheHost)
{
    const Bytes file = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 1, .BytesPerLine = 1},
                               {{0xF0}, {0x0F}});
    std::vector<std::string> lines;
    const TraceSink sink = VectorTraceSink(&lines);
    SessionOptions options = {};
    options.Trace = &sink;
    RunOver(file, FileIdPcx, options);
    std::vector<std::string> so;
    bool hostCalls = false;
    for (const std::string& line : lines) {
        // rfind with position 0 matches only at the start of the line, so So names elsewhere in a
        // line are not picked up.
        if (line.rfind("So", 0) == 0)
            so.push_back(line);
        hostCalls = hostCalls || line.rfind("HostRead(", 0) == 0;
    }
    EXPECT_TRUE(hostCalls);
    // The complete list in order: section kind, header, then a break after every line. The host
    // answers 0 to go on after BreakLine and 1 to stop at BreakEnd. The texts are compared
    // exactly, so a change in the wording of the trace has to be made here too.
    const std::vector<std::string> expected = {
        "SoSectionKind(SectionBitmap, 0, 0)",
        "SoBitmapHeader(StructSize 52, ImageFlags ImageMono, ImageWidth 8, ImageHeight 2, "
        "SliceWidth 8, SliceRows 1, PixelBits 1, SliceCount 1)",
        "SoScanLine(row 1: 1 byte: f0)",
        "SoBreak(BreakLine, 0) = 0",
        "SoScanLine(row 2: 1 byte: 0f)",
        "SoBreak(BreakEnd, 0) = 1",
    };
    EXPECT_EQ(so, expected);
}

// A stream that answers nonzero to QueryUse32Bit is checked with the 32-bit pair only, and the
// pages come out the same.
TEST(RunSession, ThirtyTwoBitPositionPair)
{
    const Bytes file = PcxFromPixels(PcxFields{}, Pixels(4, 2, Index), DistinctPalette256());
    std::vector<std::string> lines;
    const TraceSink sink = VectorTraceSink(&lines);
    SessionOptions options = {};
    // Set by hand, as RunOver makes its own stream and leaves no place to change it before the
    // session starts.
    options.FileId = FileIdPcx;
    options.KeepRows = true;
    options.Trace = &sink;
    MemoryStream stream;
    InitMemoryStream(file.data(), file.size(), &stream);
    // Has to come after InitMemoryStream, which sets up the stream, and before RunSession, which
    // uses it.
    stream.Use32Bit = 1;
    std::vector<Page> pages;
    RunSession(Module().Entries, &stream.Ops, options, Keep, &pages);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Row(pages[0], 1), (Bytes{3, 4, 5, 6}));
    EXPECT_EQ(pages[0].Palette.size(), 256u);
    int tell32 = 0;
    for (const std::string& line : lines) {
        // Looks for the end of a 64-bit call's name together with its bracket, so the number 64
        // elsewhere in a line does no harm.
        EXPECT_EQ(line.find("64("), std::string::npos) << line;
        tell32 += line.rfind("HostTell()", 0) == 0 ? 1 : 0;
    }
    // Without this the test above could pass on a trace that has no position calls at all.
    EXPECT_GT(tell32, 0);
}

// The host's calls of a step-wise session, leaving a break and coming back to it, in the
// documented order; the row count follows the SaveData handed back. Line 1 is stored as the
// run C1 F0, so line 2 starts at 130.
TEST(FileSession, CallingOrderInTheTrace)
{
    const Bytes file = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 1, .BytesPerLine = 1},
                               {{0xF0}, {0x0F}});
    MemoryStream stream;
    InitMemoryStream(file.data(), file.size(), &stream);
    ScriptedBreaks breaks = {};
    breaks.Answers = {1};
    std::vector<std::string> lines;
    const TraceSink sink = VectorTraceSink(&lines);
    SessionSetup setup = {};
    setup.FileId = FileIdPcx;
    setup.Consumer.Context = &breaks;
    // A lambda without captures, so it can serve as a plain function pointer; the script reaches
    // it through Context.
    setup.Consumer.Break = [](void* context, uint16_t kind) {
        return AnswerScripted(static_cast<ScriptedBreaks*>(context), kind);
    };
    setup.Trace = &sink;
    // Must outlive the close, whose result is compared with an address inside it.
    FileSession session;
    std::string failure;
    ASSERT_TRUE(OpenFileSession(Module().Entries, &stream.Ops, setup, &session, &failure)) << failure;
    EXPECT_EQ(SessionSection(&session), 0);
    EXPECT_EQ(SessionRead(&session), 0);
    EXPECT_EQ(SessionTell(&session), 0);
    const SaveData saved = SessionGetData(&session);
    EXPECT_EQ(SessionRead(&session), 0);
    SessionSetData(&session, saved);
    EXPECT_EQ(SessionSeek(&session), 0);
    EXPECT_EQ(SessionRead(&session), 0);
    // With a trace set, the module works on the tracing stream inside the session, so that is the
    // one the close hands back, not the memory stream's own.
    EXPECT_EQ(CloseFileSession(&session), &session.Tracing.Ops);

    std::vector<std::string> calls;         // the host's calls, and the lines the reads gave
    // Leaves out the reads of the stream and the breaks, so the list doesn't depend on how the
    // module divides up its input.
    for (const std::string& line : lines)
        if (line.rfind("> ", 0) == 0 || line.rfind("< ", 0) == 0 || line.rfind("SoScanLine", 0) == 0)
            calls.push_back(line);
    // The end mirrors the start: the stream is closed before VwLocalDown undoes VwLocalUp, and the
    // record from VwAllocProc is freed last.
    const std::vector<std::string> expected = {
        "> VwAllocProc", "> VwSetUser", "> VwLocalUp",
        "> VwSetSoRtn for ids 5, 18, 20, 26, 27, 28, 29, 30",
        "> VwStreamOpen(1502) = 0, FormatName \"PCX\"",
        "> VwStreamSection", "< VwStreamSection = 0",
        "> VwStreamRead", "SoScanLine(row 1: 1 byte: f0)", "< VwStreamRead = 0",
        "> VwStreamTell", "< VwStreamTell = 0",
        "> VwGetData = SavedPosition 130, Row 1, Section 0, EofFlag 0",
        "> VwStreamRead", "SoScanLine(row 2: 1 byte: 0f)", "< VwStreamRead = 0",
        "> VwSetData(SavedPosition 130, Row 1, Section 0, EofFlag 0)",
        "> VwStreamSeek", "< VwStreamSeek = 0",
        "> VwStreamRead", "SoScanLine(row 2: 1 byte: 0f)", "< VwStreamRead = 0",
        "> VwStreamClose", "> VwLocalDown", "> VwFreeProc",
    };
    EXPECT_EQ(calls, expected);
}

// A script that answers 0 to every break still ends the read at its limit: 65536 lines of a
// Height 0 page would otherwise pass, and a faulty module could loop for ever.
TEST(FileSession, ScriptedBreaksEndAtTheirLimit)
{
    const Bytes file = PcxFile(PcxFields{.Encoding = 0, .Ymax = -1}, {{1, 2, 3, 4}});
    MemoryStream stream;
    InitMemoryStream(file.data(), file.size(), &stream);
    ScriptedBreaks breaks = {};
    // Far more zeros than the limit allows, so the read ends because of MaxBreaks and not because
    // the script ran out.
    breaks.Answers = std::deque<uint16_t>(100, 0);
    breaks.MaxBreaks = 10;
    SessionSetup setup = {};
    setup.FileId = FileIdPcx;
    setup.Consumer.Context = &breaks;
    setup.Consumer.Break = [](void* context, uint16_t kind) {
        return AnswerScripted(static_cast<ScriptedBreaks*>(context), kind);
    };
    FileSession session;
    std::string failure;
    ASSERT_TRUE(OpenFileSession(Module().Entries, &stream.Ops, setup, &session, &failure)) << failure;
    SessionSection(&session);
    SessionRead(&session);
    EXPECT_EQ(session.Routines.Breaks, 10u);
    // 100 - 10 = 90: each of the ten breaks took one answer, the last one included.
    EXPECT_EQ(breaks.Answers.size(), 90u);
    CloseFileSession(&session);
}

// A So routine called with a User2 other than the host's is counted and marked in its line;
// the routine is taken from the record's SoBreak slot (184 + 8 x 4), as the module would.
TEST(FileSession, RoutinesCheckTheUserValues)
{
    // A header without pixel data is enough, since the session is only opened and no section or
    // line is read.
    const Bytes file = PcxHeader(PcxFields{});
    MemoryStream stream;
    InitMemoryStream(file.data(), file.size(), &stream);
    std::vector<std::string> lines;
    const TraceSink sink = VectorTraceSink(&lines);
    SessionSetup setup = {};
    setup.FileId = FileIdPcx;
    // Consumer.Break is left unset, which is why the routine below answers 1.
    setup.Trace = &sink;
    FileSession session;
    std::string failure;
    ASSERT_TRUE(OpenFileSession(Module().Entries, &stream.Ops, setup, &session, &failure)) << failure;
    SoBreakFn soBreak = nullptr;
    // Offset 184 + 32 = 216 from the start of the record. Copying the bytes avoids reading the
    // slot through a pointer of another type; if the record's layout changes, this number must
    // follow.
    std::memcpy(&soBreak, reinterpret_cast<const uint8_t*>(session.Proc) + 184 + 8 * 4, sizeof soBreak);
    ASSERT_NE(soBreak, nullptr);
    // The right pair of user values is the session's Routines first and the session itself second.
    EXPECT_EQ(soBreak(BreakLine, 0, &session.Routines, &session), 1);   // no policy: stop
    EXPECT_EQ(session.Routines.WrongUser, 0u);
    EXPECT_EQ(lines.back(), "SoBreak(BreakLine, 0) = 1");
    // Only User2 is wrong here. The call is still answered with 1; the mismatch shows in the
    // counter and in the mark at the end of the line.
    soBreak(BreakLine, 0, &session.Routines, nullptr);
    EXPECT_EQ(session.Routines.WrongUser, 1u);
    EXPECT_EQ(lines.back(), "SoBreak(BreakLine, 0) = 1 [User2 is not the host's]");
    CloseFileSession(&session);
}

} // namespace
