// Leaving a file at a break and coming back: VwStreamTell, VwGetData, VwSetData, VwStreamSeek
// within a section, across DCX pages (the silent header reload), after the end of input, and
// with a record that carries a set EofFlag.
#include "module_session.h"

#include <gtest/gtest.h>

namespace {

#define OPEN_SESSION(name, ...)                                                         \
    Session name(__VA_ARGS__);                                                          \
    ASSERT_TRUE(name.Ok()) << ModuleLoadError()

using Lines = std::vector<std::string>;

// 4 x 4 gray pixels; line n holds 4n+1 .. 4n+4.
const PcxFields GrayFields{.BitsPerPlane = 8, .Xmax = 3, .Ymax = 3, .PaletteInfo = 2};
Bytes GrayPcx()
{
    return PcxFile(GrayFields, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
}

TEST(Restore, WithinTheSection)
{
    OPEN_SESSION(s, GrayPcx(), FileIdPcx);
    s.Section();
    s.Breaks.Answers = {1};
    s.Read();
    s.Tell();
    const SaveData saved = s.GetData();
    EXPECT_EQ(saved.SavedPosition, 128u + 4);
    EXPECT_EQ(saved.Row, 1);
    EXPECT_EQ(saved.Section, 0);
    EXPECT_EQ(saved.EofFlag, 0u);

    const size_t firstPass = s.Trace.size();
    s.Read();
    const Lines rest = TraceFrom(s, firstPass);
    EXPECT_EQ(rest, (Lines{ScanLine(2, {5, 6, 7, 8}), Break(BreakLine, 0),
                           ScanLine(3, {9, 10, 11, 12}), Break(BreakLine, 0),
                           ScanLine(4, {13, 14, 15, 16}), Break(BreakEnd, 1)}));

    s.SetData(saved);
    const size_t restored = s.Trace.size();
    EXPECT_EQ(s.Seek(), 0);
    EXPECT_EQ(s.Trace.size(), restored);
    s.Read();
    EXPECT_EQ(TraceFrom(s, restored), rest);
}

// Tell and Seek with nothing between leave the position and clear a set EofFlag.
TEST(Restore, TellThenSeekClearsTheFlagAndKeepsThePosition)
{
    OPEN_SESSION(s, GrayPcx(), FileIdPcx);
    s.Section();
    s.Breaks.Answers = {1};
    s.Read();
    s.Tell();
    SaveData flagged = s.GetData();
    flagged.EofFlag = 1;
    s.SetData(flagged);
    s.Seek();
    EXPECT_EQ(s.GetData().EofFlag, 0u);
    s.Read();
    EXPECT_EQ(s.Lines.size(), 4u);
    EXPECT_EQ(s.Lines[1], (Bytes{5, 6, 7, 8}));
}

// Page 0: gray 4 x 3; page 1: mono 8 x 2. A position saved in each page is restored while the
// other page is loaded; VwStreamSeek reloads the header without a word to the host, and the
// lines and breaks after each save point come again as in the first pass.
TEST(Restore, AcrossDcxPages)
{
    const PcxFields grayPage{.BitsPerPlane = 8, .Xmax = 3, .Ymax = 2, .PaletteInfo = 2};
    const PcxFields monoPage{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 1};
    const Bytes file = DcxFile({PcxFile(grayPage, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}),
                                PcxFromPixels(monoPage, {{1, 1, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 1, 1}})});
    OPEN_SESSION(s, file, FileIdDcx);

    s.Section();
    s.Breaks.Answers = {1};
    s.Read();
    s.Tell();
    const SaveData inPage0 = s.GetData();
    const BitmapHeader headerOfPage0 = s.Header();   // a host keeps its page's layout too
    size_t mark = s.Trace.size();
    s.Read();
    const Lines restOfPage0 = TraceFrom(s, mark);
    EXPECT_EQ(restOfPage0, (Lines{ScanLine(2, {5, 6, 7, 8}), Break(BreakLine, 0),
                                  ScanLine(3, {9, 10, 11, 12}), Break(BreakSection, 1)}));

    s.Section();
    s.Breaks.Answers = {1};
    s.Read();
    s.Tell();
    const SaveData inPage1 = s.GetData();
    const BitmapHeader headerOfPage1 = s.Header();
    EXPECT_EQ(inPage1.Section, 1);
    mark = s.Trace.size();
    s.Read();
    const Lines restOfPage1 = TraceFrom(s, mark);
    EXPECT_EQ(restOfPage1, (Lines{ScanLine(2, {0x33}), Break(BreakEnd, 1)}));

    s.SetData(inPage0);
    s.File.Routines.Header = headerOfPage0;
    mark = s.Trace.size();
    EXPECT_EQ(s.Seek(), 0);
    EXPECT_EQ(s.Trace.size(), mark);   // the reload of page 0 sends nothing
    s.Read();
    EXPECT_EQ(TraceFrom(s, mark), restOfPage0);

    s.SetData(inPage1);                     // page 0 is loaded again now
    s.File.Routines.Header = headerOfPage1;
    mark = s.Trace.size();
    EXPECT_EQ(s.Seek(), 0);
    EXPECT_EQ(s.Trace.size(), mark);
    s.Read();
    EXPECT_EQ(TraceFrom(s, mark), restOfPage1);
}

// The input ends inside line 2. A position saved after line 3, with EofFlag set, and restored
// in the same section: the seek clears the flag, so line 4 is decoded once more, from 0xFF
// bytes alone, where the first pass delivered none.
TEST(Restore, SavedAfterTheEndWithinTheSection)
{
    Bytes file = GrayPcx();
    file.resize(128 + 4 + 2);
    OPEN_SESSION(s, file, FileIdPcx);
    s.Section();
    s.Breaks.Answers = {0, 0, 1};
    s.Read();
    s.Tell();
    const SaveData saved = s.GetData();
    EXPECT_EQ(saved.Row, 3);
    EXPECT_EQ(saved.EofFlag, 1u);
    size_t mark = s.Trace.size();
    s.Read();
    EXPECT_EQ(TraceFrom(s, mark), Lines{Break(BreakEnd, 1)});

    s.SetData(saved);
    s.Seek();
    mark = s.Trace.size();
    s.Read();
    EXPECT_EQ(TraceFrom(s, mark), (Lines{ScanLine(4, {0xFF, 0xFF, 0xFF, 0xFF}), Break(BreakEnd, 1)}));
    EXPECT_EQ(s.GetData().EofFlag, 1u);
}

// A record with EofFlag set, restored into a new session of the same file: the header reload
// inside VwStreamSeek is refused without reading (the flag is set), the seek still clears the
// flag and moves, and the section, now without a usable header, gives breaks and no lines.
TEST(Restore, RecordCarryingASetEofFlagIntoANewSession)
{
    struct Case { const char* name; Bytes file; uint16_t fileId; };
    Bytes pcx = GrayPcx();
    pcx.resize(128 + 4 + 2);
    Bytes ami = AmiFile({.Width = 4, .Height = 4}, {{1, 2, 3, 4}, {5, 6}});
    const Case cases[] = {{"PCX", pcx, FileIdPcx}, {"Ami Pro Snapshot", ami, FileIdAmiSnapshot}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveData saved{};
        {
            OPEN_SESSION(first, c.file, c.fileId);
            first.Section();
            first.Breaks.Answers = {0, 0, 1};
            first.Read();
            first.Tell();
            saved = first.GetData();
        }
        ASSERT_EQ(saved.EofFlag, 1u);

        OPEN_SESSION(s, c.file, c.fileId);
        s.SetData(saved);
        EXPECT_EQ(s.Seek(), 0);
        EXPECT_TRUE(s.Trace.empty());
        const SaveData after = s.GetData();
        EXPECT_EQ(after.EofFlag, 0u);
        EXPECT_EQ(after.SavedPosition, saved.SavedPosition);
        EXPECT_TRUE(CallsStartingWith(s.Stream, "HostRead(").empty());
        s.Breaks.Answers = {1};
        EXPECT_EQ(s.Read(), 0);
        EXPECT_EQ(s.Trace, Lines{Break(BreakLine, 1)});
        EXPECT_EQ(s.Section(), 0xFFFF);     // the section counts as loaded but has no header
    }
}

} // namespace
