// Leaving a file at a break and coming back: VwStreamTell, VwGetData, VwSetData, VwStreamSeek
// within a section, across DCX pages (the silent header reload), after the end of input, and
// with a record that carries a set EofFlag.
#include "recording_host.h"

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
    s.Host.Answers = {1};
    s.Read();
    s.Tell();
    const SaveData saved = s.GetData();
    EXPECT_EQ(saved.SavedPosition, 128u + 4);
    EXPECT_EQ(saved.Row, 1);
    EXPECT_EQ(saved.Section, 0);
    EXPECT_EQ(saved.EofFlag, 0u);

    const size_t firstPass = s.Host.Trace.size();
    s.Read();
    const Lines rest = TraceFrom(s.Host, firstPass);
    EXPECT_EQ(rest, (Lines{"SoScanLine 05 06 07 08", Break(BreakLine, 0),
                           "SoScanLine 09 0A 0B 0C", Break(BreakLine, 0),
                           "SoScanLine 0D 0E 0F 10", Break(BreakEnd, 1)}));

    s.SetData(saved);
    const size_t restored = s.Host.Trace.size();
    EXPECT_EQ(s.Seek(), 0);
    EXPECT_EQ(s.Host.Trace.size(), restored);
    s.Read();
    EXPECT_EQ(TraceFrom(s.Host, restored), rest);
}

// Tell and Seek with nothing between leave the position and clear a set EofFlag.
TEST(Restore, TellThenSeekClearsTheFlagAndKeepsThePosition)
{
    OPEN_SESSION(s, GrayPcx(), FileIdPcx);
    s.Section();
    s.Host.Answers = {1};
    s.Read();
    s.Tell();
    SaveData flagged = s.GetData();
    flagged.EofFlag = 1;
    s.SetData(flagged);
    s.Seek();
    EXPECT_EQ(s.GetData().EofFlag, 0u);
    s.Read();
    EXPECT_EQ(s.Host.Lines.size(), 4u);
    EXPECT_EQ(s.Host.Lines[1], (Bytes{5, 6, 7, 8}));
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
    s.Host.Answers = {1};
    s.Read();
    s.Tell();
    const SaveData inPage0 = s.GetData();
    const BitmapHeader headerOfPage0 = s.Host.Header;   // a host keeps its page's layout too
    size_t mark = s.Host.Trace.size();
    s.Read();
    const Lines restOfPage0 = TraceFrom(s.Host, mark);
    EXPECT_EQ(restOfPage0, (Lines{"SoScanLine 05 06 07 08", Break(BreakLine, 0),
                                  "SoScanLine 09 0A 0B 0C", Break(BreakSection, 1)}));

    s.Section();
    s.Host.Answers = {1};
    s.Read();
    s.Tell();
    const SaveData inPage1 = s.GetData();
    const BitmapHeader headerOfPage1 = s.Host.Header;
    EXPECT_EQ(inPage1.Section, 1);
    mark = s.Host.Trace.size();
    s.Read();
    const Lines restOfPage1 = TraceFrom(s.Host, mark);
    EXPECT_EQ(restOfPage1, (Lines{"SoScanLine 33", Break(BreakEnd, 1)}));

    s.SetData(inPage0);
    s.Host.Header = headerOfPage0;
    mark = s.Host.Trace.size();
    EXPECT_EQ(s.Seek(), 0);
    EXPECT_EQ(s.Host.Trace.size(), mark);   // the reload of page 0 sends nothing
    s.Read();
    EXPECT_EQ(TraceFrom(s.Host, mark), restOfPage0);

    s.SetData(inPage1);                     // page 0 is loaded again now
    s.Host.Header = headerOfPage1;
    mark = s.Host.Trace.size();
    EXPECT_EQ(s.Seek(), 0);
    EXPECT_EQ(s.Host.Trace.size(), mark);
    s.Read();
    EXPECT_EQ(TraceFrom(s.Host, mark), restOfPage1);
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
    s.Host.Answers = {0, 0, 1};
    s.Read();
    s.Tell();
    const SaveData saved = s.GetData();
    EXPECT_EQ(saved.Row, 3);
    EXPECT_EQ(saved.EofFlag, 1u);
    size_t mark = s.Host.Trace.size();
    s.Read();
    EXPECT_EQ(TraceFrom(s.Host, mark), Lines{Break(BreakEnd, 1)});

    s.SetData(saved);
    s.Seek();
    mark = s.Host.Trace.size();
    s.Read();
    EXPECT_EQ(TraceFrom(s.Host, mark), (Lines{"SoScanLine FF FF FF FF", Break(BreakEnd, 1)}));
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
            first.Host.Answers = {0, 0, 1};
            first.Read();
            first.Tell();
            saved = first.GetData();
        }
        ASSERT_EQ(saved.EofFlag, 1u);

        OPEN_SESSION(s, c.file, c.fileId);
        s.SetData(saved);
        EXPECT_EQ(s.Seek(), 0);
        EXPECT_TRUE(s.Host.Trace.empty());
        const SaveData after = s.GetData();
        EXPECT_EQ(after.EofFlag, 0u);
        EXPECT_EQ(after.SavedPosition, saved.SavedPosition);
        EXPECT_TRUE(s.Stream.CallsStartingWith("Read ").empty());
        s.Host.Answers = {1};
        EXPECT_EQ(s.Read(), 0);
        EXPECT_EQ(s.Host.Trace, Lines{Break(BreakLine, 1)});
        EXPECT_EQ(s.Section(), 0xFFFF);     // the section counts as loaded but has no header
    }
}

} // namespace
