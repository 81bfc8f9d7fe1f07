// Each palette source and each conversion row through the module: what the host receives for a
// section start and for its first line, including the rows that abort or deliver nothing, and
// lines whose header asks for more (or fewer) pixels than the stored bytes hold.
#include "module_session.h"
#include "scoped_option.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The assertion returns from the calling function on failure, so this works only in functions that
// return void. It expands to two statements and declares the session in the caller's scope: used
// in a braced loop body, it opens a fresh session on each pass and closes it at the end of the
// pass.
#define OPEN_SESSION(name, ...)                                                         \
    Session name(__VA_ARGS__);                                                          \
    ASSERT_TRUE(name.Ok()) << ModuleLoadError()

using Lines = std::vector<std::string>;

// Byte i is 5i + 1, so the last one is 5 * 47 + 1 = 236: no value overflows a byte and no two are
// equal. An entry taken from a shifted offset or with its components swapped therefore cannot pass
// for the right one.
std::array<uint8_t, 48> CountingColormap()
{
    std::array<uint8_t, 48> colormap{};
    for (size_t i = 0; i < colormap.size(); ++i)
        colormap[i] = uint8_t(5 * i + 1);
    return colormap;
}

// Groups the 48 bytes into 16 entries of three consecutive bytes in stored order. With the
// counting colormap, entry 0 is 1, 6, 11 and entry 15, from bytes 45 to 47, is 226, 231, 236.
std::vector<PaletteEntry> EntriesOfColormap(const std::array<uint8_t, 48>& colormap)
{
    std::vector<PaletteEntry> entries;
    for (size_t i = 0; i < 16; ++i)
        entries.push_back({colormap[3 * i], colormap[3 * i + 1], colormap[3 * i + 2]});
    return entries;
}

// In entries 1 to 6 and 9 to 14, bit 0 of the index switches red, bit 1 green and bit 2 blue, at
// 128 in the lower half and at 255 in the upper. The two grays break the pattern: 7 is the darker
// one (128) and 8 the lighter (192).
const std::vector<PaletteEntry> Default16 = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// The bit order is the reverse of Default16: bit 2 of the index is red, bit 1 green and bit 0
// blue, so entry 1 is blue here but dark red there.
const std::vector<PaletteEntry> Eight = {
    {0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255},
    {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

// An 8-bit PCX of one line 00 01 02 FF, with the trailing palette when given.
const PcxFields Pcx8{.BitsPerPlane = 8, .Xmax = 3, .Ymax = 0};
// The last byte, FF, has its two top bits set, which PCX run-length coding reserves for a run
// count, so the line holds a byte that has to be stored as a run. Without a palette the file is
// little more than its 128-byte header, which is what the case of a file under 769 bytes relies
// on.
Bytes Pcx8File(std::optional<Palette256> trailing)
{
    return PcxFile(Pcx8, {{0x00, 0x01, 0x02, 0xFF}}, trailing);
}

// The rows of PaletteCases fill this by position, so the order of the members matters. The last
// three have defaults, and a row that needs a later one must spell out those before it.
struct PaletteCase {
    const char* name;
    Bytes file;
    uint16_t fileId;
    std::vector<PaletteEntry> entries;
    Bytes firstLine;                // proves the stream was put back at the first line
    // Handed to Session as its host width argument: 1 for a 32-bit host, 0 for a 64-bit one.
    int32_t use32 = 1;
    bool failSeekFromEnd = false;
    bool failTell = false;
};

// Builds one row for each way a palette is found or missed. Rows with an empty entry list still
// expect a section start that succeeds and a first line that arrives intact, so a missing palette
// must not fail the section.
std::vector<PaletteCase> PaletteCases()
{
    const PcxFields v3Four{.Version = 3, .BitsPerPlane = 4, .Xmax = 3, .Ymax = 0};
    // Four planes of one bit give pixel values up to 15, but the line uses only 0 to 7. The
    // three-plane file below can thus hold the same pixels and must deliver the same bytes, 01 23
    // 45 67, with only the palette differing.
    const PcxFields sixteen{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0, .Colormap = CountingColormap(),
                            .NPlanes = 4};
    const PcxFields eight{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0, .NPlanes = 3};
    Bytes wrongMarker = Pcx8File(DistinctPalette256());
    // The trailing palette takes the last 769 bytes: a marker byte of 12 and 256 entries of 3
    // bytes. Only the marker is changed, so nothing else in the file can be the reason that the
    // palette is refused.
    wrongMarker[wrongMarker.size() - 769] = 11;
    const Palette256 palette = DistinctPalette256();
    return {
        {"PaletteDefault16: Version 3, 4 bits", PcxFromPixels(v3Four, {{1, 2, 3, 4}}), FileIdPcx,
         Default16, {0x12, 0x34}},
        {"PaletteHeader16: the header's colormap", PcxFromPixels(sixteen, {{0, 1, 2, 3, 4, 5, 6, 7}}),
         FileIdPcx, EntriesOfColormap(CountingColormap()), {0x01, 0x23, 0x45, 0x67}},
        {"PaletteEight: 1 bit x 3 planes", PcxFromPixels(eight, {{0, 1, 2, 3, 4, 5, 6, 7}}),
         FileIdPcx, Eight, {0x01, 0x23, 0x45, 0x67}},
        {"PaletteTrailing256 from the end of the file", Pcx8File(palette), FileIdPcx,
         EntriesOf(palette), {0x00, 0x01, 0x02, 0xFF}},
        {"PaletteTrailing256, 64-bit host", Pcx8File(palette), FileIdPcx,
         EntriesOf(palette), {0x00, 0x01, 0x02, 0xFF}, 0},
        {"PaletteTrailing256, wrong marker", wrongMarker, FileIdPcx, {}, {0x00, 0x01, 0x02, 0xFF}},
        {"PaletteTrailing256, file under 769 bytes", Pcx8File({}), FileIdPcx, {},
         {0x00, 0x01, 0x02, 0xFF}},
        {"PaletteTrailing256, host cannot seek to its end", Pcx8File(palette), FileIdPcx, {},
         {0x00, 0x01, 0x02, 0xFF}, 1, true},
        {"PaletteTrailing256, host cannot tell", Pcx8File(palette), FileIdPcx, {},
         {0x00, 0x01, 0x02, 0xFF}, 0, false, true},
        {"PaletteNone: Ami Pro Snapshot of 4 bits", AmiFile({.Width = 4, .Height = 1, .BitsPerPlane = 4},
                                                            {{0xAB, 0xCD}}),
         FileIdAmiSnapshot, {}, {0xAB, 0xCD}},
    };
}

// Each row starts the section, compares the palette calls and then reads the single line. The read
// matters as much as the palette: fetching a trailing palette moves the stream away from the line
// data, and a stream left there would deliver palette bytes as pixels.
TEST(Palettes, EachSource)
{
    for (const PaletteCase& c : PaletteCases()) {
        SCOPED_TRACE(c.name);
        OPEN_SESSION(s, c.file, c.fileId, c.use32);
        // The failures are switched on after the session has opened and before the section start,
        // because the palette is looked up during the section start.
        s.Stream.FailSeekFromEnd = c.failSeekFromEnd;
        // The row that sets this uses a 64-bit host. Refills there go through Tell64, so the
        // failing HostTell affects the search for the end of the file but not the reading of the
        // line.
        s.Stream.FailTell = c.failTell;
        ASSERT_EQ(s.Section(), 0);
        ASSERT_GE(s.Trace.size(), 2u);
        EXPECT_EQ(s.Header().ImageFlags, uint32_t(ImagePalette));
        // A section start puts two entries in the trace ahead of the palette, so the comparison
        // begins at index 2. The assertion above makes sure that both are there.
        EXPECT_EQ(TraceFrom(s, 2), PaletteLines(c.entries));
        s.Read();
        // Every file in the table is one line high. The count is asserted, not merely expected,
        // because the next line indexes the vector.
        ASSERT_EQ(s.Lines.size(), 1u);
        EXPECT_EQ(s.Lines[0], c.firstLine);
    }
}

// The end of the file is asked for with HostSeek(SeekFromEnd, 0) and HostTell, once per
// section start; a repeated start uses the size it found.
TEST(Palettes, TrailingFromTheEndOfTheFileAsksTheHostOnce)
{
    // Two lines are needed so that the first read can stop in the middle of the section and the
    // repeated start has something to rewind.
    const Bytes file = PcxFile({.BitsPerPlane = 8, .Xmax = 3, .Ymax = 1},
                               {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256());
    OPEN_SESSION(s, file, FileIdPcx);
    s.Section();
    EXPECT_EQ(CallsStartingWith(s.Stream, "HostSeek(SeekFromEnd"), Lines{"HostSeek(SeekFromEnd, 0) = 0"});
    // The position in the prefix singles out the tell made at the end of the file, so a HostTell
    // made at another position is not counted.
    EXPECT_EQ(CallsStartingWith(s.Stream, "HostTell() = 0, position " + std::to_string(file.size())).size(), 1u);
    s.Breaks.Answers = {1};
    s.Read();
    const size_t second = s.Trace.size();
    EXPECT_EQ(s.Section(), 0);              // the same section again, after one line
    EXPECT_EQ(s.GetData().Row, 0);
    // The second start must send everything again: two entries for the section start, then 258 for
    // the palette, which are its 256 entries and two more.
    EXPECT_EQ(TraceFrom(s, second).size(), 2u + 258u);
    EXPECT_EQ(CallsStartingWith(s.Stream, "HostSeek(SeekFromEnd").size(), 1u);
    s.Read();
    EXPECT_EQ(s.Lines, (std::vector<Bytes>{{1, 2, 3, 4}, {1, 2, 3, 4}, {5, 6, 7, 8}}));
}

// A DCX page with a successor finds its trailing palette from the next page's offset: the
// host is neither sought to its end nor told (a 64-bit host, whose refills use Tell64).
TEST(Palettes, TrailingOfADcxPageUsesTheNextPageOffset)
{
    const Palette256 palette = DistinctPalette256();
    // The second page is a bare header that is not read. It is there so that page 0 has a
    // successor, whose offset marks where page 0 and its palette end.
    const Bytes file = DcxFile({Pcx8File(palette), PcxHeader({.BitsPerPlane = 1})});
    OPEN_SESSION(s, file, FileIdDcx, 0);
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.Palette, EntriesOf(palette));
    EXPECT_TRUE(CallsStartingWith(s.Stream, "HostSeek(SeekFromEnd").empty());
    EXPECT_TRUE(CallsStartingWith(s.Stream, "HostTell(").empty());
    s.Read();
    EXPECT_EQ(s.Lines, (std::vector<Bytes>{{0x00, 0x01, 0x02, 0xFF}}));
}

// The last page of a DCX file has no next page offset: its palette is found from the end of the
// file. When the host cannot seek there, nothing is sent, even where the bytes 769 before the
// page's first line (inside page 0 here) happen to hold a marker.
TEST(Palettes, TrailingOfTheLastDcxPageNeedsTheEndOfTheFile)
{
    const Palette256 palette = DistinctPalette256();
    Bytes page0 = PcxFile({.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0}, {{0x0F, 0x00}});
    page0.resize(700, 0);
    // Plants the false marker. Page 1 follows the 700 bytes of page 0 and its first line comes 128
    // bytes later, at 828 from the start of page 0; 769 bytes before that is 59, which is 700 -
    // 641. In a PCX header byte 59 belongs to the colormap, and page 0 is mono and sends no
    // palette, so the change does not affect how page 0 reads.
    page0[700 - 641] = 12;
    const Bytes file = DcxFile({page0, Pcx8File(palette)});
    struct Case { const char* name; bool failSeekFromEnd; std::vector<PaletteEntry> entries; };
    const Case cases[] = {{"host seeks to its end", false, EntriesOf(palette)},
                          {"host cannot seek to its end", true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OPEN_SESSION(s, file, FileIdDcx);
        s.Stream.FailSeekFromEnd = c.failSeekFromEnd;
        // Page 0 has to be started and read to its end first, since the next section start moves
        // on to page 1 only after that break.
        s.Section();
        s.Read();
        ASSERT_EQ(s.Section(), 0);
        EXPECT_EQ(s.Palette, c.entries);
        s.Read();
        // Lines collects over the whole session, so the line of page 0 comes first. Page 1
        // delivers its pixels whether or not the palette was found.
        EXPECT_EQ(s.Lines, (std::vector<Bytes>{{0x0F}, {0x00, 0x01, 0x02, 0xFF}}));
    }
}

// Spot checks twelve entries of the built-in table, among them the first and last and both sides
// of the change from grays to colours at 27 and 28. The size is asserted first because the checks
// index up to 255.
TEST(Palettes, Fixed256OfAnAmiSnapshot)
{
    OPEN_SESSION(s, AmiFile({.Width = 2, .Height = 1}, {{7, 248}}), FileIdAmiSnapshot);
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Palette.size(), 256u);
    struct Entry { size_t index; PaletteEntry colour; };
    const Entry listed[] = {{0, {0, 0, 0}}, {1, {0, 0, 128}}, {7, {192, 192, 192}},
                            {10, {13, 13, 13}}, {27, {241, 241, 241}}, {28, {51, 0, 0}},
                            {60, {0, 0, 51}}, {235, {204, 255, 255}}, {240, {0, 0, 0}},
                            {248, {128, 128, 128}}, {253, {255, 0, 255}}, {255, {255, 255, 255}}};
    for (const Entry& e : listed)
        EXPECT_EQ(s.Palette[e.index], e.colour) << "entry " << e.index;
    s.Read();
    EXPECT_EQ(s.Lines, (std::vector<Bytes>{{7, 248}}));
}

// The whole trace is compared with the section start alone, so a single palette call would fail
// the row. The files are headers without line data, which is enough because nothing is read. The
// mono row has Version 3 to show that the version alone does not bring in the default palette.
TEST(Palettes, NoPaletteCallsForMonoGrayAndRgb)
{
    struct Case { const char* name; PcxFields fields; uint32_t flags; };
    const Case cases[] = {
        {"mono", {.Version = 3, .BitsPerPlane = 1}, ImageMono},
        {"gray", {.BitsPerPlane = 8, .PaletteInfo = 2}, ImageGray},
        {"RGB", {.BitsPerPlane = 8, .NPlanes = 3}, ImageRgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OPEN_SESSION(s, PcxHeader(c.fields), FileIdPcx);
        ASSERT_EQ(s.Section(), 0);
        EXPECT_EQ(s.Trace, SectionStart(c.flags, WidthOf(c.fields), HeightOf(c.fields),
                                             c.flags == ImageMono ? 1 : c.flags == ImageRgb ? 24 : 8));
    }
}

// The pixel bits are those the header announces, which can exceed what the file stores: 2 bits in
// 1 plane are announced as 4, and 4 bits in 4 planes as 24.
struct ConversionCase {
    const char* name;
    PcxFields fields;               // one line of Width 4 unless a row says otherwise
    std::vector<uint32_t> pixels;   // packed into planes by PlanarLine
    uint32_t pixelBits;
    Bytes delivered;                // the announced bytes of the line
};
// Plane 0 holds the lowest bits of a pixel. In 4 bits x 2 planes, pixel A1 puts 1 in plane 0 and A
// in plane 1, and the merge gives A1 back. InterleavePlanes works on bytes, not samples: in 4 bits
// x 4 planes, pixels 4321 and 8765 pack into plane bytes 15, 26, 37 and 48, so the first output
// pixel is 15 26 37 and plane 3 is dropped. In the 16-bit row, 7C1F has its top and bottom five
// bits full, giving FF 00 FF.
const ConversionCase ConversionCases[] = {
    {"1 bit: LineBuffer", {.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0}, {1, 0, 0, 1, 1, 1, 0, 1}, 1, {0x9D}},
    {"4 bits x 1 plane: LineBuffer", {.BitsPerPlane = 4, .Xmax = 3, .Ymax = 0}, {0xA, 0xB, 0xC, 0xD}, 4,
     {0xAB, 0xCD}},
    {"1 bit x 2 planes: MergePlanes4", {.BitsPerPlane = 1, .Xmax = 3, .Ymax = 0, .NPlanes = 2},
     {0, 1, 2, 3}, 4, {0x01, 0x23}},
    {"1 bit x 3 planes: MergePlanes4", {.BitsPerPlane = 1, .Xmax = 3, .Ymax = 0, .NPlanes = 3},
     {7, 5, 2, 0}, 4, {0x75, 0x20}},
    {"1 bit x 4 planes: MergePlanes4", {.BitsPerPlane = 1, .Xmax = 3, .Ymax = 0, .NPlanes = 4},
     {15, 8, 1, 0}, 4, {0xF8, 0x10}},
    {"2 bits x 1 plane: MergePlanes4", {.BitsPerPlane = 2, .Xmax = 3, .Ymax = 0}, {3, 2, 1, 0}, 4,
     {0x32, 0x10}},
    {"2 bits x 2 planes: MergePlanes4", {.BitsPerPlane = 2, .Xmax = 3, .Ymax = 0, .NPlanes = 2},
     {15, 10, 5, 0}, 4, {0xFA, 0x50}},
    {"odd width: MergePlanes4 leaves the low nibble 0",
     {.BitsPerPlane = 1, .Xmax = 2, .Ymax = 0, .NPlanes = 4}, {9, 6, 15}, 4, {0x96, 0xF0}},
    {"8 bits x 1 plane: LineBuffer", {.BitsPerPlane = 8, .Xmax = 3, .Ymax = 0}, {1, 2, 3, 250}, 8,
     {0x01, 0x02, 0x03, 0xFA}},
    {"2 bits x 3 planes: MergePlanes8", {.BitsPerPlane = 2, .Xmax = 3, .Ymax = 0, .NPlanes = 3},
     {63, 42, 21, 0}, 8, {0x3F, 0x2A, 0x15, 0x00}},
    {"2 bits x 4 planes: MergePlanes8", {.BitsPerPlane = 2, .Xmax = 3, .Ymax = 0, .NPlanes = 4},
     {255, 170, 85, 0}, 8, {0xFF, 0xAA, 0x55, 0x00}},
    {"4 bits x 2 planes: MergePlanes8", {.BitsPerPlane = 4, .Xmax = 3, .Ymax = 0, .NPlanes = 2},
     {0xA1, 0xB2, 0xC3, 0xD4}, 8, {0xA1, 0xB2, 0xC3, 0xD4}},
    {"16 bits x 1 plane: Expand15To24", {.BitsPerPlane = 16, .Xmax = 1, .Ymax = 0},
     {0x7C1F, 0x03E0}, 24, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
    {"8 bits x 3 planes: InterleavePlanes", {.BitsPerPlane = 8, .Xmax = 1, .Ymax = 0, .NPlanes = 3},
     {0x302010, 0x615141}, 24, {0x10, 0x20, 0x30, 0x41, 0x51, 0x61}},
    {"4 bits x 4 planes: InterleavePlanes takes plane bytes",
     {.BitsPerPlane = 4, .Xmax = 3, .Ymax = 0, .NPlanes = 4}, {0x4321, 0x8765, 0, 0}, 24,
     {0x15, 0x26, 0x37, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0}},
    {"6 bits x 4 planes: InterleavePlanes takes plane bytes",
     {.BitsPerPlane = 6, .Xmax = 3, .Ymax = 0, .NPlanes = 4}, {1, 2, 3, 4}, 24,
     {0x04, 0, 0, 0x20, 0, 0, 0xC4, 0, 0, 0, 0, 0}},
};

// Compares the line as a whole, so padding bytes that reach the host fail a row just as wrong
// pixels do. Each image is one line high, hence the BreakEnd straight after it.
TEST(Conversions, EachRowDeliversItsLayout)
{
    for (const ConversionCase& c : ConversionCases) {
        SCOPED_TRACE(c.name);
        OPEN_SESSION(s, PcxFromPixels(c.fields, {c.pixels}), FileIdPcx);
        ASSERT_EQ(s.Section(), 0);
        EXPECT_EQ(s.Header().PixelBits, c.pixelBits);
        s.Read();
        EXPECT_EQ(s.Lines, std::vector<Bytes>{c.delivered});
        EXPECT_EQ(s.Trace.back(), Break(BreakEnd, 1));
    }
}

// Pass-through layouts of 5 to 7 bits hand over the stored plane bytes as they are.
TEST(Conversions, FiveToSevenBitsPassThrough)
{
    for (uint8_t bits : {5, 6, 7}) {
        SCOPED_TRACE(int(bits));
        // BytesPerLine is set by hand to one byte per pixel. Four packed 5-bit pixels would need
        // only 3 bytes, but the header announces 8 bits per pixel and so 4 bytes for the line.
        const PcxFields fields{.BitsPerPlane = bits, .Xmax = 3, .Ymax = 0, .BytesPerLine = 4};
        OPEN_SESSION(s, PcxFile(fields, {{0x11, 0xC7, 0x33, 0x44}}), FileIdPcx);
        s.Section();
        EXPECT_EQ(s.Header().PixelBits, 8u);
        s.Read();
        EXPECT_EQ(s.Lines, (std::vector<Bytes>{{0x11, 0xC7, 0x33, 0x44}}));
    }
}

// The 24-bit layouts no conversion serves: SoAbort before every line, then ConvBuffer as it is,
// which the module keeps zero.
TEST(Conversions, AbortRows)
{
    struct Case { const char* name; uint8_t bits; uint8_t planes; };
    const Case cases[] = {{"8 bits x 2 planes", 8, 2}, {"12 bits x 2 planes", 12, 2},
                          {"24 bits x 1 plane", 24, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcxFields fields{.BitsPerPlane = c.bits, .Xmax = 3, .Ymax = 1, .NPlanes = c.planes};
        // The stored bytes are 77 and not zero, so stored data that reached the output would show
        // up against the expected zeros.
        const Bytes line(size_t(c.planes) * size_t(PlaneBytes(fields)), 0x77);
        OPEN_SESSION(s, PcxFile(fields, {line, line}), FileIdPcx);
        s.Section();
        s.Read();
        // Four pixels of 3 bytes, the length announced for 24 bits, whatever the planes hold.
        const Bytes zeros(12, 0);
        EXPECT_EQ(s.Trace, Join({SectionStart(ImageRgb, 4, 2, 24),
                                 {pcxhost::AbortTrace(1), ScanLine(1, zeros), Break(BreakLine, 0),
                                  pcxhost::AbortTrace(1), ScanLine(2, zeros), Break(BreakEnd, 1)}}));
    }
}

// Layouts outside 1, 4, 8 and 24 bits: the lines are read (the input advances) but the host
// receives only the breaks.
TEST(Conversions, NoScanLineRows)
{
    struct Case { const char* name; uint8_t bits; uint8_t planes; uint32_t pixelBits; };
    const Case cases[] = {{"8 bits x 4 planes", 8, 4, 32}, {"4 bits x 3 planes", 4, 3, 12},
                          {"no planes", 8, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcxFields fields{.BitsPerPlane = c.bits, .Xmax = 3, .Ymax = 1, .NPlanes = c.planes};
        const size_t lineBytes = size_t(c.planes) * size_t(PlaneBytes(fields));
        OPEN_SESSION(s, PcxFile(fields, {Bytes(lineBytes, 0x21), Bytes(lineBytes, 0x22)}), FileIdPcx);
        s.Section();
        EXPECT_EQ(s.Header().PixelBits, c.pixelBits);
        // Marks the end of what the section start sent, palette calls included, so that only the
        // output of the read is compared.
        const size_t started = s.Trace.size();
        s.Read();
        EXPECT_EQ(TraceFrom(s, started), (Lines{Break(BreakLine, 0), Break(BreakEnd, 1)}));
        s.Tell();
        // Tell has to come first, as it brings SavedPosition up to date. Each line is one repeated
        // byte, 16 bytes for 8 x 4 and 6 for 4 x 3, short enough for a single run of 2 bytes. The
        // position is thus 128 + 2 * 2 = 132, or still 128 when there are no planes.
        EXPECT_EQ(s.GetData().SavedPosition, 128u + 2 * (lineBytes == 0 ? 0 : 2));
    }
}

// BytesPerLine too small for Width: every line the host receives is as long as the header
// announces, the bytes beyond what the planes hold zero, on every line of the section.
TEST(Conversions, ShortBytesPerLineDeliversTheAnnouncedLength)
{
    // In the MergePlanes4 row, the single byte 1B holds the 2-bit pixels 0, 1, 2, 3, which become
    // 01 23. The announced 8 pixels of 4 bits need 4 bytes, so two zeros follow.
    struct Case { const char* name; PcxFields fields; Bytes stored; Bytes delivered; };
    const Case cases[] = {
        {"8 bits: LineBuffer", {.BitsPerPlane = 8, .Xmax = 5, .Ymax = 1, .BytesPerLine = 2},
         {0x11, 0x22}, {0x11, 0x22, 0, 0, 0, 0}},
        {"1 bit: LineBuffer", {.BitsPerPlane = 1, .Xmax = 31, .Ymax = 1, .BytesPerLine = 2},
         {0xFF, 0x81}, {0xFF, 0x81, 0, 0}},
        {"4 bits: LineBuffer", {.BitsPerPlane = 4, .Xmax = 7, .Ymax = 1, .BytesPerLine = 2},
         {0x12, 0x34}, {0x12, 0x34, 0, 0}},
        {"MergePlanes4", {.BitsPerPlane = 2, .Xmax = 7, .Ymax = 1, .BytesPerLine = 1},
         {0x1B}, {0x01, 0x23, 0, 0}},
        {"MergePlanes8", {.BitsPerPlane = 4, .Xmax = 3, .Ymax = 1, .NPlanes = 2, .BytesPerLine = 1},
         {0x12, 0xAB}, {0xA1, 0xB2, 0, 0}},
        {"InterleavePlanes", {.BitsPerPlane = 8, .Xmax = 3, .Ymax = 1, .NPlanes = 3, .BytesPerLine = 2},
         {0x10, 0x11, 0x20, 0x21, 0x30, 0x31}, {0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0, 0, 0, 0, 0, 0}},
        {"Expand15To24", {.BitsPerPlane = 16, .Xmax = 3, .Ymax = 1, .BytesPerLine = 4},
         {0x1F, 0x7C, 0xE0, 0x03}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same line is stored twice, so bytes that the first line left behind in a buffer
        // would appear in the zero tail of the second.
        OPEN_SESSION(s, PcxFile(c.fields, {c.stored, c.stored}), FileIdPcx);
        s.Section();
        s.Read();
        EXPECT_EQ(s.Lines, (std::vector<Bytes>{c.delivered, c.delivered}));
    }
}

// Headers the module must survive without touching memory outside its buffers (the sanitizer
// build proves it): negative widths, 3-bit samples in a merge, an odd 15-bit line.
TEST(Conversions, OddHeadersStayInsideTheBuffers)
{
    struct Case { const char* name; Bytes file; uint16_t fileId; };
    // Builds two lines of the size that BytesPerLine and the planes give, independent of the
    // width, so the line data is complete even where the width is negative. Xmin 10 with Xmax 0
    // makes a width of 0 - 10 + 1 = -9; Xmax 32767 makes 32768, which a signed 16-bit width holds
    // as -32768.
    auto pcx = [](PcxFields fields) {
        const size_t lineBytes = size_t(fields.NPlanes) * size_t(PlaneBytes(fields));
        return PcxFile(fields, {Bytes(lineBytes, 0xFF), Bytes(lineBytes, 0x5A)});
    };
    const Case cases[] = {
        {"negative width, 8 bits", pcx({.BitsPerPlane = 8, .Xmin = 10, .Xmax = 0, .Ymax = 1, .BytesPerLine = 4}), FileIdPcx},
        {"negative width, 1 bit", pcx({.BitsPerPlane = 1, .Xmin = 10, .Xmax = 0, .Ymax = 1, .BytesPerLine = 4}), FileIdPcx},
        {"negative width, MergePlanes4", pcx({.BitsPerPlane = 2, .Xmin = 10, .Xmax = 0, .Ymax = 1, .BytesPerLine = 4}), FileIdPcx},
        {"negative width, MergePlanes8", pcx({.BitsPerPlane = 4, .Xmin = 10, .Xmax = 0, .Ymax = 1, .NPlanes = 2, .BytesPerLine = 4}), FileIdPcx},
        {"negative width, InterleavePlanes", pcx({.BitsPerPlane = 8, .Xmin = 10, .Xmax = 0, .Ymax = 1, .NPlanes = 3, .BytesPerLine = 4}), FileIdPcx},
        {"negative width, Expand15To24", pcx({.BitsPerPlane = 16, .Xmin = 10, .Xmax = 0, .Ymax = 1, .BytesPerLine = 4}), FileIdPcx},
        {"negative width, SoAbort row", pcx({.BitsPerPlane = 8, .Xmin = 10, .Xmax = 0, .Ymax = 1, .NPlanes = 2, .BytesPerLine = 4}), FileIdPcx},
        {"width -32768", pcx({.BitsPerPlane = 1, .Xmin = 0, .Xmax = 32767, .Ymax = 1, .NPlanes = 4, .BytesPerLine = 4}), FileIdPcx},
        {"Ami Pro Snapshot width 0x8000",
         AmiFile({.Width = -32768, .Height = 2, .BytesPerLine = 4, .BitsPerPlane = 1, .NPlanes = 4},
                 {Bytes(16, 0xFF), Bytes(16, 0x5A)}), FileIdAmiSnapshot},
        {"3 bits x 1 plane", pcx({.BitsPerPlane = 3, .Xmax = 19, .Ymax = 1}), FileIdPcx},
        {"3 bits x 2 planes", pcx({.BitsPerPlane = 3, .Xmax = 19, .Ymax = 1, .NPlanes = 2}), FileIdPcx},
        {"3 bits x 1 plane, width beyond the bytes", pcx({.BitsPerPlane = 3, .Xmax = 99, .Ymax = 1, .BytesPerLine = 3}), FileIdPcx},
        {"15 bits, odd BytesPerLine", pcx({.BitsPerPlane = 16, .Xmax = 1, .Ymax = 1, .BytesPerLine = 3}), FileIdPcx},
        {"15 bits, one byte", pcx({.BitsPerPlane = 16, .Xmax = 0, .Ymax = 1, .BytesPerLine = 1}), FileIdPcx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OPEN_SESSION(s, c.file, c.fileId);
        // These headers are accepted: the section starts and both lines are counted, with BreakEnd
        // after the second. The delivered bytes are left unchecked.
        ASSERT_EQ(s.Section(), 0);
        s.Read();
        EXPECT_EQ(s.File.Routines.Breaks, 2u);
        EXPECT_EQ(s.Trace.back(), Break(BreakEnd, 1));
    }
}

// Three bytes hold one whole pixel, 7C1F stored low byte first, and half of another. The line
// still has the announced 6 bytes for two pixels, but only the first three are compared, so the
// value of the second pixel is not fixed here.
TEST(Conversions, OddFifteenBitLineKeepsItsWholePixels)
{
    const PcxFields fields{.BitsPerPlane = 16, .Xmax = 1, .Ymax = 0, .BytesPerLine = 3};
    OPEN_SESSION(s, PcxFile(fields, {{0x1F, 0x7C, 0x55}}), FileIdPcx);
    s.Section();
    s.Read();
    ASSERT_EQ(s.Lines.size(), 1u);
    ASSERT_EQ(s.Lines[0].size(), 6u);
    EXPECT_EQ(Bytes(s.Lines[0].begin(), s.Lines[0].begin() + 3), (Bytes{0xFF, 0x00, 0xFF}));
}

} // namespace

namespace {

// 8 bits in 4 planes with DeliverRgbaOption set at VwLocalUp: ImageRgb of 32 bits, no palette,
// lines of R, G, B, A per pixel (an odd width: the padded plane byte is not delivered). Without
// the option the same file gives what it always gave: a 32-bit palette image and breaks alone.
TEST(RgbaOption, OnAndOff)
{
    // Plane 0, the lowest byte, is red and plane 3, the highest, is alpha: 40302010 is delivered
    // as 10 20 30 40. The second pixel has alpha 0 and keeps its colour, 01 7F FF 00, so colours
    // are not scaled by alpha.
    const std::vector<std::vector<uint32_t>> rows = {{0x40302010, 0x00FF7F01, 0xFFFFFFFF},
                                                      {0x80000000, 0x11223344, 0x000000C0}};
    const Bytes line1 = {0x10, 0x20, 0x30, 0x40, 0x01, 0x7F, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes line2 = {0x00, 0x00, 0x00, 0x80, 0x44, 0x33, 0x22, 0x11, 0xC0, 0x00, 0x00, 0x00};
    const PcxFields pcx{.BitsPerPlane = 8, .Xmax = 2, .Ymax = 1, .NPlanes = 4};
    const AmiFields ami{.Width = 3, .Height = 2, .BitsPerPlane = 8, .NPlanes = 4};
    const Bytes amiFile = AmiFile(ami, {PlanarLine(ami, rows[0]), PlanarLine(ami, rows[1])});
    // With the option off, the PCX file sends the 16 entries of its header colormap, which these
    // fields leave at zero. An Ami Pro Snapshot has no such colormap, so its row expects an empty
    // palette.
    const std::vector<PaletteEntry> zeroColormap(16, PaletteEntry{0, 0, 0});
    struct Case { const char* name; Bytes file; uint16_t fileId; bool on; Lines trace; };
    const Case cases[] = {
        {"PCX, option on", PcxFromPixels(pcx, rows), FileIdPcx, true,
         Join({SectionStart(ImageRgb, 3, 2, 32), {ScanLine(1, line1), Break(BreakLine, 0),
                                                  ScanLine(2, line2), Break(BreakEnd, 1)}})},
        {"Ami Pro Snapshot, option on", amiFile, FileIdAmiSnapshot, true,
         Join({SectionStart(ImageRgb, 3, 2, 32), {ScanLine(1, line1), Break(BreakLine, 0),
                                                  ScanLine(2, line2), Break(BreakEnd, 1)}})},
        {"PCX, option off", PcxFromPixels(pcx, rows), FileIdPcx, false,
         Join({SectionStart(ImagePalette, 3, 2, 32), PaletteLines(zeroColormap),
               {Break(BreakLine, 0), Break(BreakEnd, 1)}})},
        {"Ami Pro Snapshot, option off", amiFile, FileIdAmiSnapshot, false,
         Join({SectionStart(ImagePalette, 3, 2, 32), PaletteLines({}),
               {Break(BreakLine, 0), Break(BreakEnd, 1)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to stand before the session, because the option is read when the stream opens. Being
        // declared first, it also outlives the session in each pass.
        const ScopedOption rgba(DeliverRgbaOption, c.on ? std::optional<uint32_t>(1) : std::nullopt);
        OPEN_SESSION(s, c.file, c.fileId);
        ASSERT_EQ(s.Section(), 0);
        s.Read();
        EXPECT_EQ(s.Trace, c.trace);
    }
}

// The option is read at VwLocalUp and kept for that stream: changing the store afterwards
// changes neither an open stream nor one opened before it.
TEST(RgbaOption, KeptPerStream)
{
    const Bytes file = PcxFromPixels({.BitsPerPlane = 8, .Xmax = 0, .Ymax = 0, .NPlanes = 4},
                                     {{0x04030201}});
    // Held in an optional so that the setting can be ended and made again between the two opens,
    // while both sessions stay alive in the same scope.
    std::optional<ScopedOption> rgba(std::in_place, DeliverRgbaOption, 1);
    OPEN_SESSION(on, file, FileIdPcx);
    rgba.reset();
    OPEN_SESSION(off, file, FileIdPcx);
    // Puts the option back before either section starts. If it were read at the section start, the
    // second stream would now come out as ImageRgb.
    rgba.emplace(DeliverRgbaOption, 1);
    ASSERT_EQ(on.Section(), 0);
    ASSERT_EQ(off.Section(), 0);
    EXPECT_EQ(on.Header().ImageFlags, uint32_t(ImageRgb));
    EXPECT_EQ(off.Header().ImageFlags, uint32_t(ImagePalette));
    on.Read();
    off.Read();
    EXPECT_EQ(on.Lines, (std::vector<Bytes>{{0x01, 0x02, 0x03, 0x04}}));
    // Without the option a 32-bit palette image gives the host only breaks, so no line is
    // recorded.
    EXPECT_TRUE(off.Lines.empty());
}

} // namespace
