// Reading whole files through the module: the break sequences of PCX, DCX and Ami Pro Snapshot
// sections, the end of input inside a line, a stop at a break and its resume, the host that
// registers no SoBreak, sections without a usable header, and the odd behaviours a host may
// rely on (the 16-bit row wrap, reading on past BreakEnd, the 0xFF fill).
#include "module_session.h"

#include <gtest/gtest.h>

#include <map>

namespace {

#define OPEN_SESSION(name, ...)                                                         \
    Session name(__VA_ARGS__);                                                          \
    ASSERT_TRUE(name.Ok()) << ModuleLoadError()

// 8 x 3 pixels of 1 bit; lines AA, F0, 01 (BytesPerLine 2, the second byte padding).
const PcxFields MonoFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 2};
Bytes MonoPcx()
{
    return PcxFromPixels(MonoFields, {{1, 0, 1, 0, 1, 0, 1, 0},
                                      {1, 1, 1, 1, 0, 0, 0, 0},
                                      {0, 0, 0, 0, 0, 0, 0, 1}});
}

// 4 x 4 gray pixels of 8 bits, no palette; line n holds 4n+1 .. 4n+4.
const PcxFields GrayFields{.BitsPerPlane = 8, .Xmax = 3, .Ymax = 3, .PaletteInfo = 2};
const std::vector<Bytes> GrayLines = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

TEST(Reading, ThreeLinePcxBreaks)
{
    OPEN_SESSION(s, MonoPcx(), FileIdPcx);
    EXPECT_EQ(s.Section(), 0);
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Trace, Join({SectionStart(ImageMono, 8, 3, 1),
                             {ScanLine(1, {0xAA}), Break(BreakLine, 0),
                              ScanLine(2, {0xF0}), Break(BreakLine, 0),
                              ScanLine(3, {0x01}), Break(BreakEnd, 1)}}));
    EXPECT_EQ(s.GetData().Section, 1);
}

TEST(Reading, TwoPageDcxBreaks)
{
    const PcxFields monoPage{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 1};
    const PcxFields grayPage{.BitsPerPlane = 8, .Xmax = 2, .Ymax = 0, .PaletteInfo = 2};
    const Bytes file = DcxFile({PcxFromPixels(monoPage, {{1, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1, 0, 1}}),
                                PcxFromPixels(grayPage, {{0x10, 0x20, 0x30}})});
    OPEN_SESSION(s, file, FileIdDcx);
    EXPECT_EQ(s.Section(), 0);
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Section(), 0);
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Trace, Join({SectionStart(ImageMono, 8, 2, 1),
                             {ScanLine(1, {0xAA}), Break(BreakLine, 0),
                              ScanLine(2, {0x55}), Break(BreakSection, 1)},
                             SectionStart(ImageGray, 3, 1, 8),
                             {ScanLine(1, {0x10, 0x20, 0x30}), Break(BreakEnd, 1)}}));
}

TEST(Reading, AmiSnapshotBreaks)
{
    const AmiFields fields{.Width = 8, .Height = 2, .BitsPerPlane = 1};
    OPEN_SESSION(s, AmiFile(fields, {{0xC3}, {0x3C}}), FileIdAmiSnapshot);
    EXPECT_EQ(s.Section(), 0);
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Trace, Join({SectionStart(ImageMono, 8, 2, 1),
                             {ScanLine(1, {0xC3}), Break(BreakLine, 0),
                              ScanLine(2, {0x3C}), Break(BreakEnd, 1)}}));
}

TEST(Reading, UnknownFileIdIsRefusedAtTheSectionStart)
{
    OPEN_SESSION(s, MonoPcx(), 1000);
    EXPECT_EQ(s.File.OpenStatus, 0);
    EXPECT_EQ(s.Section(), 0xFFFF);
    EXPECT_TRUE(s.Trace.empty());
    EXPECT_TRUE(s.Stream.Calls.empty());
}

// Line 2 ends after two bytes: it is completed with 0xFF and delivered; lines 3 and 4 are
// counted and broken, and the host is not asked for input again.
TEST(Reading, EndOfInputInsideALine)
{
    Bytes file = PcxFile(GrayFields, GrayLines);
    file.resize(128 + 4 + 2);
    OPEN_SESSION(s, file, FileIdPcx);
    std::vector<size_t> callsAtBreak;
    s.OnBreak = [&](uint16_t) { callsAtBreak.push_back(s.Stream.Calls.size()); };
    s.Section();
    s.Read();
    EXPECT_EQ(s.Trace, Join({SectionStart(ImageGray, 4, 4, 8),
                             {ScanLine(1, {0x01, 0x02, 0x03, 0x04}), Break(BreakLine, 0),
                              ScanLine(2, {0x05, 0x06, 0xFF, 0xFF}), Break(BreakLine, 0),
                              Break(BreakLine, 0),
                              Break(BreakEnd, 1)}}));
    ASSERT_EQ(callsAtBreak.size(), 4u);
    EXPECT_EQ(callsAtBreak[2], callsAtBreak[1]);
    EXPECT_EQ(callsAtBreak[3], callsAtBreak[1]);
    EXPECT_EQ(s.GetData().EofFlag, 1u);
}

TEST(Reading, StopAtABreakLineAndResume)
{
    OPEN_SESSION(s, MonoPcx(), FileIdPcx);
    s.Breaks.Answers = {1};
    s.Section();
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Trace, Join({SectionStart(ImageMono, 8, 3, 1),
                             {ScanLine(1, {0xAA}), Break(BreakLine, 1)}}));
    EXPECT_EQ(s.GetData().Row, 1);
    const size_t resumed = s.Trace.size();
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(TraceFrom(s, resumed),
              (std::vector<std::string>{ScanLine(2, {0xF0}), Break(BreakLine, 0),
                                        ScanLine(3, {0x01}), Break(BreakEnd, 1)}));
}

// With the SoBreak slot left to the module's do-nothing routine, every read ends after a line.
TEST(Reading, UnregisteredSoBreakStopsAfterEachLine)
{
    OPEN_SESSION(s, MonoPcx(), FileIdPcx, 1, WithoutSoBreak);
    s.Section();
    s.Read();
    EXPECT_EQ(s.Trace, Join({SectionStart(ImageMono, 8, 3, 1), {ScanLine(1, {0xAA})}}));
    s.Read();
    EXPECT_EQ(s.Trace.back(), ScanLine(2, {0xF0}));
    EXPECT_EQ(s.GetData().Row, 2);
}

// Answered 0, BreakEnd does not end the loop: it decodes what follows with the same layout.
TEST(Reading, LoopGoesOnPastBreakEnd)
{
    OPEN_SESSION(s, MonoPcx(), FileIdPcx);
    s.Breaks.Answers = {0, 0, 0, 0, 1};
    s.Section();
    s.Read();
    EXPECT_EQ(TraceFrom(s, 2),
              (std::vector<std::string>{ScanLine(1, {0xAA}), Break(BreakLine, 0),
                                        ScanLine(2, {0xF0}), Break(BreakLine, 0),
                                        ScanLine(3, {0x01}), Break(BreakEnd, 0),
                                        ScanLine(4, {0xFF}), Break(BreakLine, 0),  // the input ends here
                                        Break(BreakLine, 1)}));
    EXPECT_EQ(s.GetData().Row, 5);
    EXPECT_EQ(s.GetData().Section, 1);
}

// A Height of 0 ends the section only when the 16-bit row comes round to 0 again.
TEST(Reading, HeightZeroWrapsAfter65536Lines)
{
    const PcxFields fields{.BitsPerPlane = 8, .Xmax = 0, .Ymax = -1, .PaletteInfo = 2};
    OPEN_SESSION(s, PcxFile(fields, {{7, 0}, {8, 0}, {9, 0}}), FileIdPcx);
    std::map<uint16_t, int64_t> kinds;
    s.OnBreak = [&](uint16_t kind) { ++kinds[kind]; };
    s.Recording = false;
    ASSERT_EQ(s.Section(), 0);
    EXPECT_EQ(s.Header().ImageHeight, 0);
    s.Read();
    EXPECT_EQ(kinds[BreakLine], 65535);
    EXPECT_EQ(kinds[BreakEnd], 1);
    EXPECT_EQ(s.File.Routines.ScanLines, 4u);   // three stored lines and the one the end cut
}

TEST(Reading, ReadBeforeAnySectionStart)
{
    OPEN_SESSION(s, MonoPcx(), FileIdPcx);
    s.Breaks.Answers = {0, 1};
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Trace, (std::vector<std::string>{Break(BreakLine, 0), Break(BreakLine, 1)}));
    EXPECT_TRUE(CallsStartingWith(s.Stream, "HostRead(").empty());
}

TEST(Reading, SectionAndReadAfterAFailedLoad)
{
    OPEN_SESSION(s, PcxHeader({.Manufacturer = 0x0B}), FileIdPcx);
    EXPECT_EQ(s.Section(), 0xFFFF);
    EXPECT_EQ(s.Section(), 0xFFFF);         // the failed section counts as loaded, but is no header
    EXPECT_TRUE(s.Trace.empty());
    s.Breaks.Answers = {0, 1};
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Trace, (std::vector<std::string>{Break(BreakLine, 0), Break(BreakLine, 1)}));
}

// VwStreamRead brings a DCX page's stream to the page's first line when it stands before it.
TEST(Reading, DcxReadStartsAtThePagesFirstLine)
{
    const PcxFields oneLine{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0};
    const Bytes file = DcxFile({PcxFromPixels(oneLine, {{1, 1, 1, 1, 1, 1, 1, 1}}),
                                PcxFromPixels(oneLine, {{1, 0, 0, 0, 0, 0, 0, 1}})});
    OPEN_SESSION(s, file, FileIdDcx);
    s.Section();
    s.Read();                               // page 0 to its BreakSection
    s.Section();
    s.SetData(SaveData{0, 0, 1, 0});        // position 0, row 0, section 1
    s.Seek();
    s.Read();
    EXPECT_EQ(s.Lines, (std::vector<Bytes>{{0xFF}, {0x81}}));
    EXPECT_EQ(s.Trace.back(), Break(BreakEnd, 1));
}

} // namespace
