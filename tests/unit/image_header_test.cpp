// ReadImageHeader: the OutBpp derivation, both image-kind tables row by row, the buffers and
// plane pointers it leaves, the DCX page table, and each way a header fails.
#include "unit_rig.h"

#include "raster/image_header.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// What the callers do before the reader runs: no buffers, the current section marked loaded.
uint16_t LoadHeader(StreamRig& rig)
{
    // A rig can be loaded more than once, as the DCX page test does, so the buffers of the
    // previous section are released before the reader allocates new ones; otherwise their pointers
    // would be overwritten and the blocks lost.
    ReleaseLineBuffers(rig.Proc);
    // The mark is set before the reader runs and is not undone on failure, so LoadedSection says
    // which section was tried, not that its header was good. No seek happens here: a PCX rig read
    // a second time would first need LocalSeek(0).
    rig.Proc->LoadedSection = rig.Proc->Section;
    return ReadImageHeader(rig.Proc);
}

// The state required after a failed read: both buffers and all four plane pointers are null, so a
// later release or decode cannot meet a stale address. ConvLine is not checked here.
void ExpectNoBuffers(const FilterProc* proc)
{
    EXPECT_EQ(proc->LineBuffer, nullptr);
    EXPECT_EQ(proc->ConvBuffer, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(proc->PlanePtr[i], nullptr) << "plane " << i;
}

// Checks the header of an image handed out one row at a time: a slice is as wide as the image,
// holds one row and one slice is announced, whatever the image height.
void ExpectBitmapHeader(const FilterProc* proc, uint32_t flags, int32_t width, int32_t height,
                        uint32_t bits)
{
    const BitmapHeader& h = proc->BitmapHeader;
    EXPECT_EQ(h.StructSize, 52u);
    EXPECT_EQ(h.ImageFlags, flags);
    EXPECT_EQ(h.ImageWidth, width);
    EXPECT_EQ(h.ImageHeight, height);
    EXPECT_EQ(h.SliceWidth, width);
    EXPECT_EQ(h.SliceRows, 1);
    EXPECT_EQ(h.PixelBits, bits);
    EXPECT_EQ(h.SliceCount, 1);
    EXPECT_EQ(h.Reserved1, 0u);
    EXPECT_EQ(h.Reserved2, 0u);
    // The literal spells out twelve zero bytes and has its own terminator after them, so comparing
    // 12 bytes stays inside it.
    EXPECT_EQ(std::memcmp(h.Reserved3, "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
}

// Writing every byte a buffer should hold: the sanitizer build faults if it holds fewer.
void Touch(uint8_t* block, size_t bytes)
{
    // A fatal assertion in a helper returns from the helper alone: the memset is skipped for a
    // null block, while the calling test carries on with its next line.
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, bytes);
}

struct OutBppCase { uint8_t bits; uint8_t planes; uint32_t outBpp; bool conv; };
// OutBpp starts from bits x planes: 2 to 4 becomes 4, 5 to 8 becomes 8, 16 becomes 24, and the
// other products listed stay as they are, so 3 x 3 gives 9 and 8 x 0 gives 0. Each row with
// several planes needs ConvBuffer; of the single-plane rows, those of 2, 3, 16 and 24 bits do,
// while 5 to 7 bits count as 8 without one.
const OutBppCase OutBppCases[] = {
    {1, 1, 1, false},  {1, 2, 4, true},   {1, 3, 4, true},   {2, 1, 4, true},
    {3, 1, 4, true},   {1, 4, 4, true},   {2, 2, 4, true},   {4, 1, 4, false},
    {5, 1, 8, false},  {6, 1, 8, false},  {7, 1, 8, false},  {8, 1, 8, false},
    {2, 3, 8, true},   {2, 4, 8, true},   {3, 2, 8, true},   {4, 2, 8, true},
    {16, 1, 24, true}, {8, 2, 24, true},  {4, 4, 24, true},  {8, 3, 24, true},
    {6, 4, 24, true},  {24, 1, 24, true}, {12, 2, 24, true}, {8, 4, 32, true},
    {4, 3, 12, true},  {3, 3, 9, true},   {32, 1, 32, false}, {8, 0, 0, false},
};

// Each row gets its own rig with a line ten pixels wide (Xmax 9), so nothing carries over from one
// layout to the next.
TEST(ImageHeader, OutBppAndConvBufferByLayout)
{
    for (const OutBppCase& c : OutBppCases) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << " bits x " << int(c.planes) << " planes");
        const PcxFields fields{.BitsPerPlane = c.bits, .Xmax = 9, .NPlanes = c.planes};
        StreamRig rig(PcxHeader(fields));
        ASSERT_EQ(LoadHeader(rig), 0);
        EXPECT_EQ(OutBpp(rig.Proc), c.outBpp);
        EXPECT_EQ(rig.Proc->ConvBuffer != nullptr, c.conv);
        // ConvLine must start at the beginning of ConvBuffer, which also means null for a layout
        // that has none.
        EXPECT_EQ(rig.Proc->ConvLine, rig.Proc->ConvBuffer);
        // This holds for the row of 0 planes too: a line of no bytes still gets a non-null
        // LineBuffer, and the Touch below then writes nothing.
        ASSERT_NE(rig.Proc->LineBuffer, nullptr);
        // The planes lie end to end in LineBuffer, so plane i starts i x planeBytes in; entries
        // from the plane count up to 3 must be null.
        const int16_t planeBytes = PlaneBytes(fields);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rig.Proc->PlanePtr[i],
                      i < c.planes ? rig.Proc->LineBuffer + i * planeBytes : nullptr) << i;
        Touch(rig.Proc->LineBuffer, size_t(c.planes) * size_t(planeBytes));
    }
}

struct KindCase {
    const char* name;
    PcxFields fields;
    uint32_t flags;
    uint8_t mode;
};
// The rows fix the order of the decisions, where the first match wins: OutBpp 1, then RGB, gray, 1
// bit x 3 planes, Version 3, OutBpp 8, and the header palette for what is left. Names such as
// "gray before eight colours" mark inputs that satisfy two conditions, so swapping two steps in
// the reader fails a named row. OutBpp 32 reaches the last steps because DeliverRgbaOption is not
// set here.
const KindCase PcxKindCases[] = {
    {"OutBpp 1 wins over gray and Version 3",
     {.Version = 3, .BitsPerPlane = 1, .PaletteInfo = 2}, ImageMono, PaletteNone},
    {"OutBpp 24 wins over gray", {.BitsPerPlane = 8, .NPlanes = 3, .PaletteInfo = 2}, ImageRgb, PaletteNone},
    {"15-bit colour is RGB", {.BitsPerPlane = 16}, ImageRgb, PaletteNone},
    {"gray", {.BitsPerPlane = 8, .PaletteInfo = 2}, ImageGray, PaletteNone},
    {"gray before eight colours", {.BitsPerPlane = 1, .NPlanes = 3, .PaletteInfo = 2}, ImageGray, PaletteNone},
    {"1 bit x 3 planes before Version 3",
     {.Version = 3, .BitsPerPlane = 1, .NPlanes = 3}, ImagePalette, PaletteEight},
    {"Version 3 before 8 bits", {.Version = 3, .BitsPerPlane = 8}, ImagePalette, PaletteDefault16},
    {"Version 3, 4 bits", {.Version = 3, .BitsPerPlane = 4}, ImagePalette, PaletteDefault16},
    {"8 bits", {.BitsPerPlane = 8}, ImagePalette, PaletteTrailing256},
    {"8 bits from 2 bits x 4 planes", {.BitsPerPlane = 2, .NPlanes = 4}, ImagePalette, PaletteTrailing256},
    {"16 colours in 4 planes", {.BitsPerPlane = 1, .NPlanes = 4}, ImagePalette, PaletteHeader16},
    {"4 bits in one plane", {.BitsPerPlane = 4}, ImagePalette, PaletteHeader16},
    {"OutBpp 32", {.BitsPerPlane = 8, .NPlanes = 4}, ImagePalette, PaletteHeader16},
    {"OutBpp 32, Version 3", {.Version = 3, .BitsPerPlane = 8, .NPlanes = 4}, ImagePalette, PaletteDefault16},
    {"no planes", {.NPlanes = 0}, ImagePalette, PaletteHeader16},
};

TEST(ImageHeader, PcxImageKindTable)
{
    for (const KindCase& c : PcxKindCases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(PcxHeader(c.fields));
        ASSERT_EQ(LoadHeader(rig), 0);
        EXPECT_EQ(rig.Proc->BitmapHeader.ImageFlags, c.flags);
        EXPECT_EQ(rig.Proc->PaletteMode, c.mode);
    }
}

struct AmiKindCase {
    const char* name;
    AmiFields fields;
    uint32_t flags;
    uint8_t mode;
};
// This table has no gray or Version row, and OutBpp alone does not settle the palette: 1 bit x 4
// planes and 4 bits x 1 plane both give OutBpp 4, yet the first gets PaletteDefault16 and the
// second PaletteNone.
const AmiKindCase AmiKindCases[] = {
    {"1 bit", {.BitsPerPlane = 1}, ImageMono, PaletteNone},
    {"24 bits in 3 planes", {.BitsPerPlane = 8, .NPlanes = 3}, ImageRgb, PaletteNone},
    {"15-bit colour", {.BitsPerPlane = 16}, ImageRgb, PaletteNone},
    {"1 bit x 3 planes", {.BitsPerPlane = 1, .NPlanes = 3}, ImagePalette, PaletteEight},
    {"1 bit x 4 planes", {.BitsPerPlane = 1, .NPlanes = 4}, ImagePalette, PaletteDefault16},
    {"8 bits", {.BitsPerPlane = 8}, ImagePalette, PaletteFixed256},
    {"8 bits from 4 bits x 2 planes", {.BitsPerPlane = 4, .NPlanes = 2}, ImagePalette, PaletteFixed256},
    {"4 bits in one plane: no palette named", {.BitsPerPlane = 4}, ImagePalette, PaletteNone},
    {"2 bits in one plane", {.BitsPerPlane = 2}, ImagePalette, PaletteNone},
    {"OutBpp 32", {.BitsPerPlane = 8, .NPlanes = 4}, ImagePalette, PaletteNone},
};

TEST(ImageHeader, AmiSnapshotImageKindTable)
{
    for (const AmiKindCase& c : AmiKindCases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(AmiHeader(c.fields), FileIdAmiSnapshot);
        ASSERT_EQ(LoadHeader(rig), 0);
        EXPECT_EQ(rig.Proc->BitmapHeader.ImageFlags, c.flags);
        EXPECT_EQ(rig.Proc->PaletteMode, c.mode);
        // Lines of this format are stored plain, so RawData must be 1 for each layout, with no
        // encoding field to consult.
        EXPECT_EQ(rig.Proc->RawData, 1u);
    }
}

// With DeliverRgbaOption set at VwLocalUp, 8 bits in 4 planes become RGB of 32 bits without a
// palette, ahead of the gray and Version 3 rows; every other layout keeps its row.
TEST(ImageHeader, RgbaOptionKinds)
{
    struct Case { const char* name; Bytes header; uint16_t fileId; uint32_t flags; uint8_t mode; };
    const Case cases[] = {
        {"8 bits x 4 planes", PcxHeader({.BitsPerPlane = 8, .NPlanes = 4}), FileIdPcx, ImageRgb, PaletteNone},
        {"8 bits x 4 planes, Version 3, gray info",
         PcxHeader({.Version = 3, .BitsPerPlane = 8, .NPlanes = 4, .PaletteInfo = 2}), FileIdPcx,
         ImageRgb, PaletteNone},
        {"Ami Pro Snapshot, 8 bits x 4 planes", AmiHeader({.BitsPerPlane = 8, .NPlanes = 4}),
         FileIdAmiSnapshot, ImageRgb, PaletteNone},
        {"16 colours in 4 planes", PcxHeader({.BitsPerPlane = 1, .NPlanes = 4}), FileIdPcx,
         ImagePalette, PaletteHeader16},
        {"2 bits x 4 planes", PcxHeader({.BitsPerPlane = 2, .NPlanes = 4}), FileIdPcx, ImagePalette,
         PaletteTrailing256},
        {"24 bits", PcxHeader({.BitsPerPlane = 8, .NPlanes = 3}), FileIdPcx, ImageRgb, PaletteNone},
    };
    // Declared ahead of the loop so that the option is in place before each rig is built and
    // outlives it; set after VwLocalUp it would come too late for that stream.
    ScopedOption rgba(DeliverRgbaOption, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(c.header, c.fileId);
        ASSERT_EQ(LoadHeader(rig), 0);
        EXPECT_EQ(rig.Proc->BitmapHeader.ImageFlags, c.flags);
        EXPECT_EQ(rig.Proc->PaletteMode, c.mode);
    }
}

// The option's value is a little-endian uint32_t: any nonzero value turns it on.
TEST(ImageHeader, RgbaOptionValues)
{
    struct Case { const char* name; std::optional<uint32_t> value; uint32_t flags; };
    // 0x100 has a zero low byte, so a reader that looked at the first byte alone would take the
    // option as off. An absent option must act like 0.
    const Case cases[] = {{"absent", std::nullopt, ImagePalette}, {"0", 0, ImagePalette},
                          {"1", 1, ImageRgb}, {"0x100: a higher byte", 0x100, ImageRgb}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of these two declarations matters: the option has to exist when the rig is set
        // up, and it is destroyed after the rig.
        ScopedOption rgba(DeliverRgbaOption, c.value);
        StreamRig rig(PcxHeader({.BitsPerPlane = 8, .NPlanes = 4}));
        ASSERT_EQ(LoadHeader(rig), 0);
        EXPECT_EQ(rig.Proc->BitmapHeader.ImageFlags, c.flags);
    }
}

TEST(ImageHeader, PcxFieldsBuffersAndPosition)
{
    // The limits are inclusive, so the size is Xmax - Xmin + 1 = 639 - 0 + 1 = 640 by 479 - 0 + 1
    // = 480. The two resolutions differ so that swapped fields would show.
    const PcxFields fields{.Version = 5, .BitsPerPlane = 8, .Xmin = 0, .Ymin = 0, .Xmax = 639,
                           .Ymax = 479, .HDpi = 300, .VDpi = 200, .NPlanes = 1,
                           .BytesPerLine = 640, .PaletteInfo = 1};
    StreamRig rig(PcxHeader(fields));
    // Set beforehand so that the zero expected below proves that the reader clears it.
    rig.Proc->InRead = 1;
    ASSERT_EQ(LoadHeader(rig), 0);
    const FilterProc* p = rig.Proc;
    EXPECT_EQ(p->Width, 640);
    EXPECT_EQ(p->Height, 480);
    EXPECT_EQ(p->Version, 5);
    EXPECT_EQ(p->Encoding, 1);
    EXPECT_EQ(p->BitsPerPlane, 8);
    EXPECT_EQ(p->Xmax, 639);
    EXPECT_EQ(p->Ymax, 479);
    EXPECT_EQ(p->HDpi, 300);
    EXPECT_EQ(p->VDpi, 200);
    EXPECT_EQ(p->NPlanes, 1);
    EXPECT_EQ(p->BytesPerLine, 640);
    EXPECT_EQ(p->PaletteInfo, 1);
    EXPECT_EQ(p->RawData, 0u);
    EXPECT_EQ(p->InRead, 0u);
    EXPECT_EQ(p->PageOffset, 0u);
    EXPECT_EQ(p->NextPageOffset, 0u);
    EXPECT_EQ(p->SectionCount, 1);
    EXPECT_EQ(p->PaletteMode, PaletteTrailing256);
    ExpectBitmapHeader(p, ImagePalette, 640, 480, 8);
    EXPECT_EQ(p->PlanePtr[0], p->LineBuffer);
    EXPECT_EQ(p->PlanePtr[1], nullptr);
    EXPECT_EQ(p->ConvBuffer, nullptr);
    Touch(p->LineBuffer, 640);
    // The reader stops right behind the 128-byte header, where the first stored line begins;
    // DecodeLine reads on from the current position, so a different stop would shift every line.
    EXPECT_EQ(LocalTell(p->CurrentStream), 128u);
    EXPECT_EQ(p->EofFlag, 0u);
}

TEST(ImageHeader, BufferSizesOfWideLines)
{
    // The sizes are lower bounds: Touch writes that many bytes, and a buffer that is too small
    // shows up in the sanitizer build, while a larger one passes.
    struct Case { const char* name; PcxFields fields; size_t lineBytes; size_t convBytes; };
    // Each convBytes is one converted line plus one byte. For 1 bit x 3 planes and 100 pixels,
    // OutBpp is 4, so the line takes 100 x 4 / 8 = 50 bytes and the buffer 51; a stored plane
    // takes 13 bytes, rounded up to an even 14. At 24 bits, 3 x 25000 = 75000 is followed by the
    // one extra byte. Both figures exceed 65535, so a size kept in 16 bits would come out too
    // small.
    const Case cases[] = {
        {"24 bits, 25000 bytes a plane", {.BitsPerPlane = 8, .Xmax = 24999, .NPlanes = 3,
                                          .BytesPerLine = 25000}, 75000, 75001},
        {"1 bit x 3 planes, Version 3", {.Version = 3, .BitsPerPlane = 1, .Xmax = 99,
                                         .NPlanes = 3}, 3 * 14, 51},
        {"4 planes of 8 bits", {.BitsPerPlane = 8, .Xmax = 9, .NPlanes = 4}, 40, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(PcxHeader(c.fields));
        ASSERT_EQ(LoadHeader(rig), 0);
        Touch(rig.Proc->LineBuffer, c.lineBytes);
        Touch(rig.Proc->ConvBuffer, c.convBytes);
    }
}

// RGBA lines: ConvBuffer holds four bytes for every plane byte, or the announced Width x 4 bytes
// when BytesPerLine is short.
TEST(ImageHeader, BufferSizesOfRgbaLines)
{
    struct Case { const char* name; PcxFields fields; size_t convBytes; };
    // Xmax 8 means nine pixels, and the planes are padded to ten bytes, hence 4 x 10 + 1 = 41.
    // With BytesPerLine 2 the planes would ask for about 8 bytes, but nine pixels of four bytes
    // need 36, so the width decides.
    const Case cases[] = {
        {"odd width, padded planes", {.BitsPerPlane = 8, .Xmax = 8, .NPlanes = 4}, 4 * 10 + 1},
        {"BytesPerLine short of the width", {.BitsPerPlane = 8, .Xmax = 8, .NPlanes = 4,
                                             .BytesPerLine = 2}, 4 * 9},
    };
    ScopedOption rgba(DeliverRgbaOption, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(PcxHeader(c.fields));
        ASSERT_EQ(LoadHeader(rig), 0);
        Touch(rig.Proc->ConvBuffer, c.convBytes);
    }
}

TEST(ImageHeader, AmiSnapshotFields)
{
    // BytesPerLine is one more than the width, so a reader that derived it from Width instead of
    // taking the stored value would be caught.
    const AmiFields fields{.Width = 300, .Height = 7, .BytesPerLine = 301, .BitsPerPlane = 8};
    Bytes file = AmiHeader(fields);
    file.push_back(0x42);                   // the first line's first byte, at offset 18
    StreamRig rig(file, FileIdAmiSnapshot);
    ASSERT_EQ(LoadHeader(rig), 0);
    EXPECT_EQ(rig.Proc->Width, 300);
    EXPECT_EQ(rig.Proc->Height, 7);
    EXPECT_EQ(rig.Proc->BytesPerLine, 301);
    EXPECT_EQ(rig.Proc->PageOffset, 0u);
    ExpectBitmapHeader(rig.Proc, ImagePalette, 300, 7, 8);
    EXPECT_EQ(LocalTell(rig.Local), 18u);
    // The position is checked before this read because ReadByte moves it. Getting 0x42 shows that
    // the next byte delivered agrees with the offset LocalTell reported.
    EXPECT_EQ(ReadByte(rig.Proc), 0x42);
    Touch(rig.Proc->LineBuffer, 301);
}

TEST(ImageHeader, EncodingZeroMeansPlainLines)
{
    for (uint8_t encoding : {0, 1, 2}) {
        // The cast makes the trace print a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(int(encoding));
        StreamRig rig(PcxHeader({.Encoding = encoding}));
        ASSERT_EQ(LoadHeader(rig), 0);
        EXPECT_EQ(rig.Proc->RawData, encoding == 0 ? 1u : 0u);
    }
}

// Entries 100, 900, 0 behind an arbitrary leading number.
Bytes ThreeEntryDcx()
{
    Bytes file;
    // The reader does not compare this number with anything: the tests using this file expect both
    // pages to load.
    AppendDword(file, 0xDEADBEEF);
    AppendDword(file, 100);
    AppendDword(file, 900);
    AppendDword(file, 0);
    // The table takes 16 bytes; zeros fill the gap so that page 0 really starts at 100, as its
    // entry says. The same is done below for page 1 at 900.
    file.resize(100, 0);
    // The pages differ in Xmax, so the width tells which one was read: 2 for page 0 and 3 for page
    // 1.
    const Bytes page0 = PcxHeader({.Xmax = 1});
    file.insert(file.end(), page0.begin(), page0.end());
    file.resize(900, 0);
    const Bytes page1 = PcxHeader({.Xmax = 2});
    file.insert(file.end(), page1.begin(), page1.end());
    return file;
}

// The entry of section n lies at 4 + 4n and the next page's entry right behind it. A nonzero next
// entry makes the count reach one page past the current section; a zero entry ends the table.
TEST(ImageHeader, DcxPagesAndTheSectionCountAhead)
{
    StreamRig rig(ThreeEntryDcx(), FileIdDcx);
    ASSERT_EQ(LoadHeader(rig), 0);
    EXPECT_EQ(rig.Proc->PageOffset, 100u);
    EXPECT_EQ(rig.Proc->NextPageOffset, 900u);
    EXPECT_EQ(rig.Proc->SectionCount, 2);
    EXPECT_EQ(rig.Proc->Width, 2);
    // Page offset 100 plus the 128 header bytes.
    EXPECT_EQ(LocalTell(rig.Local), 228u);

    // The same rig goes on to the next page without a seek by the test: the reader finds the table
    // itself, wherever the previous page left the stream.
    rig.Proc->Section = 1;
    ASSERT_EQ(LoadHeader(rig), 0);
    EXPECT_EQ(rig.Proc->PageOffset, 900u);
    EXPECT_EQ(rig.Proc->NextPageOffset, 0u);
    // The next entry is 0, so section 1 is the last page and the count stays at 2.
    EXPECT_EQ(rig.Proc->SectionCount, 2);
    EXPECT_EQ(rig.Proc->Width, 3);
    EXPECT_EQ(LocalTell(rig.Local), 1028u);
}

TEST(ImageHeader, DcxSectionTwoReadsEntriesAtTwelveAndSixteen)
{
    // The table is the leading number, four entries and the closing zero, 6 x 4 = 24 bytes, so
    // page n starts at 24 + 128n: 280 for section 2 and 408 for the page after it.
    const Bytes file = DcxFile({PcxHeader({.Xmax = 0}), PcxHeader({.Xmax = 1}),
                                PcxHeader({.Xmax = 2}), PcxHeader({.Xmax = 3})});
    StreamRig rig(file, FileIdDcx);
    rig.Proc->Section = 2;
    ASSERT_EQ(LoadHeader(rig), 0);
    EXPECT_EQ(rig.Proc->PageOffset, 24u + 2 * 128);
    EXPECT_EQ(rig.Proc->NextPageOffset, 24u + 3 * 128);
    EXPECT_EQ(rig.Proc->Width, 3);
    EXPECT_EQ(rig.Proc->SectionCount, 4);   // one page ahead of section 2
}

TEST(ImageHeader, DcxEntryCutOffByTheEndCountsAsAPage)
{
    Bytes file;
    AppendDword(file, DcxLeadingNumber);
    AppendDword(file, 8);                   // page 0 would start where the file ends
    StreamRig rig(file, FileIdDcx);
    // The count and the failure are separate results: the table is taken in first, then the read
    // of page 0 at offset 8 finds no bytes and the header fails.
    EXPECT_EQ(LoadHeader(rig), 0xFFFF);
    // Past the end ReadByte yields -1. Adding -1 at shifts 0, 8, 16 and 24 with borrows gives
    // 0xFEFEFEFF, not 0xFFFFFFFF; being nonzero, it counts as a further page.
    EXPECT_EQ(rig.Proc->NextPageOffset, 0xFEFEFEFFu);
    EXPECT_EQ(rig.Proc->SectionCount, 2);
    ExpectNoBuffers(rig.Proc);
}

struct FailCase {
    const char* name;
    Bytes file;
    uint16_t fileId;
    bool eofOnEntry;
    bool readsNothing;
    bool headerFilled;      // the BitmapHeader was filled before the failure
};

TEST(ImageHeader, Failures)
{
    Bytes badAmi = AmiHeader({});
    badAmi[1] = 'T';
    // The failures come at three stages: before any host call (unknown id, EofFlag set), at the
    // signature bytes, and after the BitmapHeader is filled, where the plane count and
    // BytesPerLine are checked. The empty file belongs to the second stage, since its end is found
    // only by trying to read.
    const FailCase cases[] = {
        {"unknown file id", PcxHeader({}), 1000, false, true, false},
        {"PCX with EofFlag set", PcxHeader({}), FileIdPcx, true, true, false},
        {"Ami Pro Snapshot with EofFlag set", AmiHeader({}), FileIdAmiSnapshot, true, true, false},
        {"first byte 0x0B", PcxHeader({.Manufacturer = 0x0B}), FileIdPcx, false, false, false},
        {"second signature byte", badAmi, FileIdAmiSnapshot, false, false, false},
        {"five planes", PcxHeader({.NPlanes = 5}), FileIdPcx, false, false, true},
        {"negative BytesPerLine", PcxHeader({.BytesPerLine = -2}), FileIdPcx, false, false, true},
        {"empty PCX", {}, FileIdPcx, false, false, false},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(c.file, c.fileId);
        rig.Proc->EofFlag = c.eofOnEntry ? 1 : 0;
        // An arbitrary nonzero value, so that the 0 expected below shows the reader resets
        // PageOffset even when it fails without reading.
        rig.Proc->PageOffset = 77;
        EXPECT_EQ(LoadHeader(rig), 0xFFFF);
        ExpectNoBuffers(rig.Proc);
        EXPECT_EQ(rig.Proc->PageOffset, 0u);
        // The log is empty exactly when the reader gave up before asking the host for anything.
        EXPECT_EQ(rig.Host.Calls.empty(), c.readsNothing);
        EXPECT_EQ(rig.Proc->BitmapHeader.StructSize, c.headerFilled ? 52u : 0u);
        if (!c.headerFilled) {
            EXPECT_EQ(rig.Proc->PaletteMode, PaletteNone);
        }
    }
}

// The limit of four planes is checked after the fields are stored, so a caller sees the rejected
// values next to status 0xFFFF and must go by the status, not by a filled header.
TEST(ImageHeader, TooManyPlanesKeepsTheFields)
{
    StreamRig rig(PcxHeader({.BitsPerPlane = 1, .Xmax = 15, .NPlanes = 5}));
    EXPECT_EQ(LoadHeader(rig), 0xFFFF);
    EXPECT_EQ(rig.Proc->NPlanes, 5);
    EXPECT_EQ(rig.Proc->Width, 16);
    EXPECT_EQ(OutBpp(rig.Proc), 8u);        // 1 x 5 = 5 bits
    EXPECT_EQ(rig.Proc->BitmapHeader.ImageFlags, uint32_t(ImagePalette));
    // Still the section LoadHeader marked: the failing reader does not take the mark back.
    EXPECT_EQ(rig.Proc->LoadedSection, 0);
    EXPECT_EQ(LocalTell(rig.Local), 128u);
    ExpectNoBuffers(rig.Proc);
}

// A PCX header shorter than 66 bytes, an Ami Pro Snapshot one shorter than 10: the plane count
// lies past the end and reads as 0xFFFF, which fails as too many planes.
TEST(ImageHeader, PlaneCountPastTheEndIsFFFF)
{
    for (uint16_t fileId : {uint16_t(FileIdPcx), uint16_t(FileIdAmiSnapshot)}) {
        SCOPED_TRACE(fileId);
        Bytes file = fileId == FileIdPcx ? PcxHeader({}) : AmiHeader({});
        // The plane count is the byte at offset 65 in PCX and at offset 9 in Ami Pro Snapshot, so
        // these lengths cut the file directly in front of it and leave the earlier fields intact.
        file.resize(fileId == FileIdPcx ? 65 : 9);
        StreamRig rig(file, fileId);
        EXPECT_EQ(LoadHeader(rig), 0xFFFF);
        EXPECT_EQ(rig.Proc->NPlanes, 0xFFFF);
        // The BitmapHeader is filled even from a plane count of 65535; the rejection comes
        // afterwards and no buffer of that size is kept.
        EXPECT_EQ(rig.Proc->BitmapHeader.StructSize, 52u);
        ExpectNoBuffers(rig.Proc);
    }
}

// The counterpart of the "PCX with EofFlag set" failure: for DCX the reader moves to the table and
// the page first, and that clears the flag before the page header is examined.
TEST(ImageHeader, DcxPageClearsAFlagSetOnEntry)
{
    StreamRig rig(DcxFile({PcxHeader({})}), FileIdDcx);
    rig.Proc->EofFlag = 1;
    EXPECT_EQ(LoadHeader(rig), 0);
    EXPECT_EQ(rig.Proc->EofFlag, 0u);
}

} // namespace
