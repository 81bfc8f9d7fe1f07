// The fixture writers that every other test, sample and fuzz seed stands on: the run-length
// encoder, the planar packing and the DCX page table, as exact bytes.
#include "fixtures.h"

#include <gtest/gtest.h>

namespace {

// Compares the fixture builders with literal byte arrays, so a mistake in a builder shows here and
// not as a puzzling result in a test that feeds on it. Two tests run tables of named cases through
// the encoder and the planar packer; the last checks chosen header offsets and one whole DCX file.
TEST(Fixtures, EncodeRunLength)
{
    struct Case { const char* name; Bytes line; Bytes stored; };
    // A stored byte of 0xC0 + n repeats the next byte n times, so 0xBF can stand alone while 0xC0
    // needs the pair 0xC1 0xC0. The count ends at 63: of 64 sevens the last becomes a literal.
    const Case cases[] = {
        {"empty", {}, {}},
        {"literals", {0x01, 0xBF}, {0x01, 0xBF}},
        {"a lone 0xC0 is a run of one", {0xC0, 0xFF}, {0xC1, 0xC0, 0xC1, 0xFF}},
        {"a run of two", {0x05, 0x05}, {0xC2, 0x05}},
        {"63 is the longest run", Bytes(63, 7), {0xFF, 0x07}},
        {"64 splits", Bytes(64, 7), {0xFF, 0x07, 0x07}},
        {"65 splits", Bytes(65, 0xC8), {0xFF, 0xC8, 0xC2, 0xC8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeRunLength(c.line), c.stored);
    }
}

TEST(Fixtures, PlanarLine)
{
    struct Case { const char* name; std::vector<uint32_t> pixels; int bits, planes, bytesPerLine; Bytes line; };
    // Planes follow one another, lowest pixel bits first, leftmost pixel in the highest bits. For
    // 0xB, 0xA, 0x9, 0x8 the lowest bits are 1, 0, 1, 0, which gives 0xA0.
    const Case cases[] = {
        {"1 bit x 4 planes", {0xB, 0xA, 0x9, 0x8}, 1, 4, 1, {0xA0, 0xC0, 0x00, 0xF0}},
        {"2 bits, padding zero", {0, 1, 2, 3, 3}, 2, 1, 3, {0x1B, 0xC0, 0x00}},
        {"3 bits straddle bytes", {7, 0, 7}, 3, 1, 2, {0xE3, 0x80}},
        {"8 bits x 3 planes", {0x302010, 0x615141}, 8, 3, 2, {0x10, 0x41, 0x20, 0x51, 0x30, 0x61}},
        {"16 bits little-endian", {0x7C1F}, 16, 1, 2, {0x1F, 0x7C}},
        {"pixels beyond the plane are dropped", {1, 1, 1}, 8, 1, 2, {0x01, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanarLine(c.pixels, c.bits, c.planes, c.bytesPerLine), c.line);
    }
}

TEST(Fixtures, HeadersAndPageTable)
{
    const Bytes pcx = PcxHeader({.BitsPerPlane = 1, .Xmax = 9, .NPlanes = 4});
    ASSERT_EQ(pcx.size(), 128u);
    EXPECT_EQ(pcx[0], 10);
    EXPECT_EQ(pcx[65], 4);
    EXPECT_EQ(pcx[66], 2);                  // 10 pixels of 1 bit: 2 bytes, even
    const Bytes ami = AmiHeader({.Width = 10, .BitsPerPlane = 4});
    ASSERT_EQ(ami.size(), 18u);
    // 10 pixels of 4 bits: 5 bytes, not rounded up to even.
    EXPECT_EQ(ami[6], 5);
    const Bytes dcx = DcxFile({Bytes(3, 0xAA), Bytes(2, 0xBB)});
    // Leading number, two entries and the closing 0 take 16 bytes, so the pages start at 16 and 16
    // + 3 = 19.
    EXPECT_EQ(dcx, (Bytes{0xB1, 0x68, 0xDE, 0x3A, 16, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0,
                          0xAA, 0xAA, 0xAA, 0xBB, 0xBB}));
}

} // namespace
