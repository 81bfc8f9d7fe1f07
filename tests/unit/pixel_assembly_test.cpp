// Pixel assembly: the worked examples of each conversion as exact bytes, the edges (odd widths,
// widths the plane bytes cannot hold, 3-bit samples, odd 15-bit lines) and the choice table.
#include "interface/filter_proc.h"
#include "raster/pixel_assembly.h"
#include "fixtures.h"

#include <gtest/gtest.h>

namespace {

// Planes laid one after another in a block of exactly their size, and a ConvBuffer of exactly
// convBytes bytes starting as 0xEE: the sanitizer build catches a read or write past either.
struct ConvSection {
    FilterProc proc{};
    Bytes lineBuffer;
    Bytes convBuffer;

    // The planes must all have the length of the first, which sets both BytesPerLine and the
    // distance between plane pointers. The pointers in proc lead into this object's own vectors,
    // so use a section where it was built: a copy would still point into the original.
    ConvSection(uint8_t bitsPerPlane, int16_t width, const std::vector<Bytes>& planes,
                size_t convBytes)
        : lineBuffer(Concat(planes)), convBuffer(convBytes, 0xEE)
    {
        proc.BitsPerPlane = bitsPerPlane;
        proc.NPlanes = uint16_t(planes.size());
        proc.BytesPerLine = int16_t(planes.empty() ? 0 : planes[0].size());
        proc.Width = width;
        proc.LineBuffer = lineBuffer.data();
        for (size_t i = 0; i < planes.size(); ++i)
            proc.PlanePtr[i] = lineBuffer.data() + i * planes[0].size();
        proc.ConvBuffer = convBuffer.data();
        proc.ConvLine = convBuffer.data();
    }
};

// The size of conv is also the size of the ConvBuffer, so its trailing 0xEE bytes are both
// expected content and the room in which a stray write would show.
struct ConvCase {
    const char* name;
    void (*convert)(FilterProc*);
    uint8_t bits;
    int16_t width;
    std::vector<Bytes> planes;
    Bytes conv;         // the whole ConvBuffer afterwards; 0xEE where nothing was written
};
// Plane 0 supplies the lowest bits of a pixel, and the first pixel goes into the high nibble. In
// the first case pixel 0 takes the top bits 1, 1, 0, 1 of the four planes: 1 + 2 + 8 = 0xB. For
// the 15-bit cases the two bytes form a little-endian word with red on top, and a 5-bit value v
// widens to v * 8 + v / 4, so 16 becomes 0x84 and 31 becomes 0xFF.
const ConvCase ConvCases[] = {
    {"MergePlanes4, 4 planes of 1 bit", MergePlanes4, 1, 4,
     {{0xA0}, {0xC0}, {0x00}, {0xF0}}, {0xBA, 0x98, 0xEE}},
    {"MergePlanes4, 2 bits, odd width: low nibble 0", MergePlanes4, 2, 5,
     {{0x1B, 0xC0}}, {0x01, 0x23, 0x30}},
    {"MergePlanes4, 3 planes of 1 bit", MergePlanes4, 1, 3,
     {{0x80}, {0x40}, {0xE0}}, {0x56, 0x40, 0xEE}},
    {"MergePlanes8, 2 planes of 4 bits", MergePlanes8, 4, 3,
     {{0x12, 0x30}, {0xAB, 0xC0}}, {0xA1, 0xB2, 0xC3, 0xEE}},
    {"MergePlanes8, 3 planes of 2 bits", MergePlanes8, 2, 4,
     {{0x1B}, {0xE4}, {0x00}}, {0x0C, 0x09, 0x06, 0x03, 0xEE}},
    {"MergePlanes4 stops at the plane end", MergePlanes4, 2, 8,
     {{0x1B}}, {0x01, 0x23, 0xEE, 0xEE, 0xEE}},
    {"MergePlanes8 stops at the plane end", MergePlanes8, 4, 5,
     {{0x12}, {0xAB}}, {0xA1, 0xB2, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"MergePlanes4, width 0 writes nothing", MergePlanes4, 1, 0,
     {{0xFF}, {0xFF}}, {0xEE, 0xEE}},
    {"MergePlanes8, negative width writes nothing", MergePlanes8, 4, -3,
     {{0xFF}, {0xFF}}, {0xEE, 0xEE}},
    {"InterleavePlanes", InterleavePlanes, 8, 2,
     {{0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31}}, {0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0xEE}},
    {"InterleavePlanes ignores a fourth plane", InterleavePlanes, 8, 2,
     {{0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31}, {0x99, 0x99}},
     {0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0xEE}},
    {"InterleaveFourPlanes: red, green, blue, alpha", InterleaveFourPlanes, 8, 2,
     {{0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31}, {0x40, 0x41}},
     {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0xEE}},
    {"InterleavePlanes takes 4-bit planes as bytes", InterleavePlanes, 4, 4,
     {{0x12}, {0x34}, {0x56}, {0x78}}, {0x12, 0x34, 0x56, 0xEE}},
    {"Expand15To24", Expand15To24, 16, 3,
     {{0x1F, 0x7C, 0xE0, 0x03, 0x10, 0x42}},
     {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x84, 0x84, 0x84, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
      0xEE, 0xEE, 0xEE, 0xEE}},
    {"Expand15To24 ignores bit 15", Expand15To24, 16, 2,
     {{0x00, 0x80, 0x1F, 0xFC}}, {0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                  0xEE, 0xEE}},
    {"Expand15To24 widens 1 to 0x08", Expand15To24, 16, 1,
     {{0x21, 0x04}}, {0x08, 0x08, 0x08, 0xEE, 0xEE, 0xEE, 0xEE}},
};

TEST(PixelAssembly, WorkedExamples)
{
    for (const ConvCase& c : ConvCases) {
        SCOPED_TRACE(c.name);
        ConvSection s(c.bits, c.width, c.planes, c.conv.size());
        // A conversion may write to ConvBuffer only; the copy shows that the source planes come
        // out unchanged.
        const Bytes before = s.lineBuffer;
        c.convert(&s.proc);
        EXPECT_EQ(s.convBuffer, c.conv);
        EXPECT_EQ(s.lineBuffer, before);
    }
}

// Samples of 3 bits do not divide a byte: what they yield is ours to choose, but the walk must
// stay inside the plane bytes and shift by no negative amount (the sanitizer build checks both).
TEST(PixelAssembly, ThreeBitSamplesStayInsideThePlanes)
{
    struct Case { const char* name; void (*convert)(FilterProc*); int planes; size_t convBytes; };
    const Case cases[] = {
        {"MergePlanes4, 3 bits x 1 plane", MergePlanes4, 1, 20 * 4 / 8 + 1},
        {"MergePlanes8, 3 bits x 2 planes", MergePlanes8, 2, 20 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three bytes hold 24 bits, which is eight samples, while the width of 20 asks for 60
        // bits. The walk therefore has to end with the plane bytes and not with the width.
        std::vector<Bytes> planes(size_t(c.planes), Bytes{0xFF, 0xFF, 0xFF});
        // The ConvBuffer has room for all 20 pixels, 10 bytes at 4 bits or 20 bytes at 8, plus one
        // spare. No output is compared; the case passes if the run stays in bounds.
        ConvSection s(3, 20, planes, c.convBytes);
        c.convert(&s.proc);
    }
}

// An odd BytesPerLine leaves half a pixel; nothing past LineBuffer may be read for it.
TEST(PixelAssembly, Expand15To24WithOddBytesPerLine)
{
    // The first two bytes make the one whole pixel 0x7C1F, full red and blue without green. The
    // width claims a second pixel, but only 0x55 is left for it.
    ConvSection s(16, 2, {{0x1F, 0x7C, 0x55}}, 3 * 3 + 1);
    Expand15To24(&s.proc);
    // Only the whole pixel is checked, so what the leftover byte produces is left open.
    EXPECT_EQ(Bytes(s.convBuffer.begin(), s.convBuffer.begin() + 3), (Bytes{0xFF, 0x00, 0xFF}));
}

// One combination of header values and the expected answer: where the finished line is taken from,
// and which function builds it, null when none applies.
struct ChoiceCase {
    uint8_t bits;
    uint16_t planes;
    uint32_t outBpp;
    Delivery deliver;
    void (*convert)(FilterProc*);
    // Rows that leave this out get the palette kind. It matters for 8 bits x 4 planes at 32 bits,
    // which yields no delivery as ImagePalette but InterleaveFourPlanes as ImageRgb.
    uint32_t flags = ImagePalette;  // as the header reader chose
};
// One plane of 4 to 8 bits, or a single 1-bit plane, goes out straight from the LineBuffer. Other
// small formats are merged up to the next output depth, so 2 bits x 3 planes = 6 bits becomes 8.
// At 24 bits three or more planes are interleaved and 16 x 1 is expanded, while the remaining one-
// and two-plane layouts give AbortThenConv without a function.
const ChoiceCase ChoiceCases[] = {
    {1, 1, 1, Delivery::LineBuffer, nullptr},
    {4, 1, 4, Delivery::LineBuffer, nullptr},
    {1, 2, 4, Delivery::ConvBuffer, MergePlanes4},
    {1, 3, 4, Delivery::ConvBuffer, MergePlanes4},
    {1, 4, 4, Delivery::ConvBuffer, MergePlanes4},
    {2, 1, 4, Delivery::ConvBuffer, MergePlanes4},
    {2, 2, 4, Delivery::ConvBuffer, MergePlanes4},
    {3, 1, 4, Delivery::ConvBuffer, MergePlanes4},
    {5, 1, 8, Delivery::LineBuffer, nullptr},
    {6, 1, 8, Delivery::LineBuffer, nullptr},
    {7, 1, 8, Delivery::LineBuffer, nullptr},
    {8, 1, 8, Delivery::LineBuffer, nullptr},
    {2, 3, 8, Delivery::ConvBuffer, MergePlanes8},
    {2, 4, 8, Delivery::ConvBuffer, MergePlanes8},
    {3, 2, 8, Delivery::ConvBuffer, MergePlanes8},
    {4, 2, 8, Delivery::ConvBuffer, MergePlanes8},
    {16, 1, 24, Delivery::ConvBuffer, Expand15To24},
    {8, 3, 24, Delivery::ConvBuffer, InterleavePlanes},
    {4, 4, 24, Delivery::ConvBuffer, InterleavePlanes},
    {6, 4, 24, Delivery::ConvBuffer, InterleavePlanes},
    {8, 2, 24, Delivery::AbortThenConv, nullptr},
    {12, 2, 24, Delivery::AbortThenConv, nullptr},
    {24, 1, 24, Delivery::AbortThenConv, nullptr},
    {8, 4, 32, Delivery::None, nullptr},
    {8, 4, 32, Delivery::ConvBuffer, InterleaveFourPlanes, ImageRgb},
    {16, 2, 32, Delivery::None, nullptr, ImageRgb},
    {4, 3, 12, Delivery::None, nullptr},
    {8, 0, 0, Delivery::None, nullptr},
    {32, 1, 32, Delivery::None, nullptr},
};

TEST(PixelAssembly, ConversionChoice)
{
    for (const ChoiceCase& c : ChoiceCases) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << " bits x " << c.planes << " planes");
        // The choice is made from the four fields set below; everything else stays zero, with no
        // buffers or plane pointers, so choosing must not touch line data.
        FilterProc proc{};
        proc.BitsPerPlane = c.bits;
        proc.NPlanes = c.planes;
        proc.BitmapHeader.PixelBits = c.outBpp;
        proc.BitmapHeader.ImageFlags = c.flags;
        const LineConversion choice = ChooseConversion(&proc);
        // Compared as integers so that a mismatch prints readable values for the enum.
        EXPECT_EQ(int(choice.Deliver), int(c.deliver));
        EXPECT_TRUE(choice.Convert == c.convert);
    }
}

} // namespace
