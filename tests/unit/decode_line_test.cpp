// DecodeLine: the stored forms as exact bytes, runs cut at the end of the line and across
// planes, the end of input inside a line, and lines of no bytes.
#include "unit_rig.h"

#include "raster/decode_line.h"

#include <gtest/gtest.h>

namespace {

// A FilterProc set up for one section by hand: LineBuffer is a block of exactly
// NPlanes x BytesPerLine bytes (one byte for an empty line), so the sanitizer build catches any
// write past it; it starts as 0xEE bytes.
struct TestSection {
    StreamRig rig;
    Bytes lineBuffer;

    TestSection(uint16_t nPlanes, int16_t bytesPerLine, bool raw, const Bytes& stored)
        : rig(stored)
    {
        const int32_t lineBytes = int32_t(nPlanes) * bytesPerLine;
        lineBuffer.assign(size_t(lineBytes > 0 ? lineBytes : 1), 0xEE);
        FilterProc* p = rig.Proc;
        p->NPlanes = nPlanes;
        p->BytesPerLine = bytesPerLine;
        p->RawData = raw ? 1 : 0;
        p->LineBuffer = lineBuffer.data();
        for (int i = 0; i < 4 && i < nPlanes; ++i)
            p->PlanePtr[i] = lineBuffer.data() + i * bytesPerLine;
    }
    ~TestSection()
    {
        rig.Proc->LineBuffer = nullptr;     // ours, not the heap's
        for (uint8_t*& plane : rig.Proc->PlanePtr)
            plane = nullptr;
    }
};

struct LineCase {
    const char* name;
    bool raw;
    uint16_t nPlanes;
    int16_t bytesPerLine;
    Bytes stored;
    Bytes line;
    int next;       // what ReadByte yields after the line
    bool eof;       // EofFlag after the line
};
const LineCase LineCases[] = {
    {"literals", false, 1, 2, {0x01, 0x02, 0x03}, {0x01, 0x02}, 0x03, false},
    {"run then literal", false, 1, 4, {0xC3, 0xAA, 0x05, 0x77}, {0xAA, 0xAA, 0xAA, 0x05}, 0x77, false},
    {"run stops at the line end", false, 1, 4, {0xC9, 0xBB, 0x11}, {0xBB, 0xBB, 0xBB, 0xBB}, 0x11, false},
    {"run of count 0 consumes its value", false, 1, 4, {0xC0, 0x77, 0x01, 0xC2, 0x02, 0x03},
     {0x01, 0x02, 0x02, 0x03}, -1, false},
    {"run crosses into the next plane", false, 2, 2, {0xC3, 0x00, 0xC1, 0xC7, 0x99},
     {0x00, 0x00, 0x00, 0xC7}, 0x99, false},
    {"run of 63", false, 1, 64, {0xFF, 0x01, 0x02}, Concat({Bytes(63, 0x01), {0x02}}), -1, false},
    {"input ends inside the line", false, 1, 3, {0x41}, {0x41, 0xFF, 0xFF}, -1, true},
    {"input ends inside a run", false, 1, 4, {0x41, 0xC2}, {0x41, 0xFF, 0xFF, 0xFF}, -1, true},
    {"no input at all", false, 2, 40, {}, Bytes(80, 0xFF), -1, true},
    {"plain line", true, 2, 2, {0xC3, 0x10, 0x20, 0xFF, 0x05}, {0xC3, 0x10, 0x20, 0xFF}, 0x05, false},
    {"plain line, input ends", true, 2, 2, {0x10, 0x20}, {0x10, 0x20, 0xFF, 0xFF}, -1, true},
    {"no planes: nothing read", false, 0, 4, {0x42}, {0xEE}, 0x42, false},
    {"no bytes per line: nothing read", false, 3, 0, {0x42}, {0xEE}, 0x42, false},
    {"negative bytes per line: nothing read", false, 1, -5, {0x42}, {0xEE}, 0x42, false},
    {"plain, negative bytes per line", true, 2, -1, {0x42}, {0xEE}, 0x42, false},
};

TEST(DecodeLine, StoredForms)
{
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.name);
        TestSection s(c.nPlanes, c.bytesPerLine, c.raw, c.stored);
        DecodeLine(s.rig.Proc);
        EXPECT_EQ(s.lineBuffer, c.line);
        EXPECT_EQ(s.rig.Proc->EofFlag != 0, c.eof);
        EXPECT_EQ(ReadByte(s.rig.Proc), c.next);    // a cut run leaks nothing into the next line
    }
}

// 3 planes of 11000 bytes: 33000 bytes, past what a 16-bit position could count.
TEST(DecodeLine, LongLineDoesNotWrap)
{
    Bytes line(33000);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = uint8_t((i / 5) * 13);    // runs of 5 and values above 0xC0 alike
    Bytes stored = EncodeRunLength(line);
    stored.push_back(0x33);
    TestSection s(3, 11000, false, stored);
    DecodeLine(s.rig.Proc);
    EXPECT_EQ(s.lineBuffer, line);
    EXPECT_EQ(ReadByte(s.rig.Proc), 0x33);
}

// Two lines back to back: the second starts at the first one's last consumed byte + 1.
TEST(DecodeLine, ConsecutiveLines)
{
    const Bytes first = {0x10, 0xC2, 0xC5, 0x20};
    const Bytes second = {0xC4, 0x30};
    TestSection s(1, 4, false, Concat({EncodeRunLength(first), EncodeRunLength(second)}));
    DecodeLine(s.rig.Proc);
    EXPECT_EQ(s.lineBuffer, first);
    DecodeLine(s.rig.Proc);
    EXPECT_EQ(s.lineBuffer, (Bytes{0xC4, 0x30, 0xFF, 0xFF}));
    EXPECT_EQ(s.rig.Proc->EofFlag, 1u);
}

} // namespace
