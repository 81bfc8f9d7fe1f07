// pcxhost loses no output and reports no false success: a batch's names are all reserved before
// it starts, a file without pages fails, standard output that cannot be written fails, hang-ups
// leave no temporaries, trace keeps convert's limits, and pages that fail alike are said once.
#include "command_harness.h"

namespace {

// The harness's fixture under a suite of its own: a fixture class of one name may not come from
// two test files.
class Outputs : public Command {};

// A 4 x 2 page whose width says which it is: PNG files are told apart by their IHDR width.
Bytes PcxOfWidth(int16_t width)
{
    const PcxFields fields{.Xmax = int16_t(width - 1)};
    const Bytes line(size_t(PlaneBytes(fields)), 7);
    return PcxFile(fields, {line, line}, DistinctPalette256());
}

uint32_t PngWidth(const std::string& png)
{
    if (png.size() < 24)
        return 0;
    return uint32_t(uint8_t(png[16])) << 24 | uint32_t(uint8_t(png[17])) << 16 |
           uint32_t(uint8_t(png[18])) << 8 | uint8_t(png[19]);
}

// x.dcx's page 1 and x-1.pcx would both be out/x-1.png: the later input is refused before any
// job starts, in whichever order they come, with --force or without, and every run writes the
// same files; the summary counts the files that exist.
TEST_F(Outputs, ABatchReservesEveryNameItWrites)
{
    Write("x.dcx", DcxFile({PcxOfWidth(4), PcxOfWidth(6)}));
    Write("x-1.pcx", PcxOfWidth(8));
    struct Case {
        const char* args;
        const char* err;
        uint32_t firstWidth;        // out/x-1.png's
    };
    const Case cases[] = {
        {"convert --force -o out x.dcx x-1.pcx", "pcxhost: x-1.pcx: its output name x-1.png is taken by x.dcx\n", 4},
        {"convert -o out x.dcx x-1.pcx", "pcxhost: x-1.pcx: its output name x-1.png is taken by x.dcx\n", 4},
        {"convert --force -o out x-1.pcx x.dcx", "pcxhost: x.dcx: its output name x-1.png is taken by x-1.pcx\n", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        for (int run = 0; run < 3; ++run) {
            fs::remove_all(dir / "out");
            const Outcome outcome = Run(c.args);
            EXPECT_EQ(outcome.Status, 1);
            EXPECT_EQ(outcome.Err.substr(0, outcome.Err.find('\n') + 1), c.err);
            EXPECT_EQ(PngWidth(ReadText(dir / "out" / "x-1.png")), c.firstWidth);
            const bool dcxWritten = c.firstWidth == 4;
            EXPECT_NE(outcome.Err.find(dcxWritten ? "(2 PNG files written)" : "(1 PNG file written)"),
                      std::string::npos) << outcome.Err;
            EXPECT_EQ(Exists("out/x-2.png"), dcxWritten);
        }
    }
    // Standard input is named stdin in the directory.
    const Outcome piped = Run("convert -o out -", "cat x-1.pcx");
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_EQ(PngWidth(ReadText(dir / "out" / "stdin.png")), 8u);
}

// A DCX that yields no page is a failure with the reason, for convert and info alike.
TEST_F(Outputs, AFileWithoutPagesFails)
{
    const Bytes magic = Cut(DcxFile({}), 4);
    Bytes cutEntry = magic;
    cutEntry.insert(cutEntry.end(), {0x10, 0x00});
    Bytes noEntry = magic;
    noEntry.insert(noEntry.end(), {0, 0, 0, 0});
    const Bytes good = GoodPcx();
    noEntry.insert(noEntry.end(), good.begin(), good.end());
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"only the leading number", magic, "the page table is cut after 0 bytes"},
        {"cut inside the first entry", cutEntry, "the page table is cut after 2 bytes"},
        {"a first entry of 0", noEntry, "the page table names no page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("in.dcx", c.file);
        const std::string line = std::string("pcxhost: in.dcx: ") + c.reason + "\n";
        for (const char* args : {"convert in.dcx out.png", "convert -o out in.dcx", "info in.dcx"}) {
            SCOPED_TRACE(args);
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.Status, 1);
            EXPECT_EQ(outcome.Err.substr(0, line.size()), line);
        }
        const Outcome json = Run("info --json in.dcx");
        EXPECT_EQ(json.Status, 1);
        EXPECT_NE(json.Out.find(std::string("\"format\": \"DCX\"")), std::string::npos) << json.Out;
        EXPECT_NE(json.Out.find(std::string("\"error\": \"") + c.reason + "\""), std::string::npos) << json.Out;
    }
}

#if !defined(_WIN32)
// What info and trace print must reach standard output; a full disk there is status 1 and one
// line, not truncated JSON passed off as done.
TEST_F(Outputs, StandardOutputThatCannotBeWrittenFails)
{
    Write("in.pcx", GoodPcx());
    for (const char* args : {"info in.pcx", "info --json in.pcx", "trace in.pcx", "convert in.pcx - --format ppm"}) {
        SCOPED_TRACE(args);
        const Outcome outcome = Run(args, "", "/dev/full");
        EXPECT_EQ(outcome.Status, 1);
        const size_t lines = size_t(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'));
        EXPECT_EQ(lines, 1u) << outcome.Err;
        EXPECT_NE(outcome.Err.find("standard output: cannot write: No space left on device"), std::string::npos)
            << outcome.Err;
    }
}
#endif

// Trace refuses what convert refuses: a few bytes whose pages each claim 16384 x 16384 would be
// millions of lines. The pages before the refused one are traced; the trace stops there.
TEST_F(Outputs, TraceKeepsConvertsLimits)
{
    const Bytes huge = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 16383, .Ymax = 16383}, {Bytes(2048, 0)});
    Write("huge.dcx", DcxFile(std::vector<Bytes>(100, huge)));
    Write("late.dcx", DcxFile({GoodPcx(), huge}));
    const std::string refusal = "the page claims 33554432 bytes of lines from ";
    const Outcome first = Run("trace huge.dcx");
    EXPECT_EQ(first.Status, 1);
    EXPECT_LT(std::count(first.Out.begin(), first.Out.end(), '\n'), 100) << "the trace went on";
    EXPECT_EQ(first.Err.rfind("pcxhost: huge.dcx: page 1: " + refusal, 0), 0u) << first.Err;
    EXPECT_NE(first.Err.find("(--max-expansion raises it); the trace stops before it\n"), std::string::npos);
    const Outcome late = Run("trace late.dcx");
    EXPECT_EQ(late.Status, 1);
    EXPECT_EQ(std::count(late.Out.begin(), late.Out.end(), '\n') > 0 &&
                  late.Out.find("SoScanLine") != std::string::npos, true) << "page 1 is traced";
    EXPECT_EQ(late.Err.rfind("pcxhost: late.dcx: page 2: " + refusal, 0), 0u) << late.Err;
    // Raised, the limit lets the page through, as convert's does.
    const Outcome raised = Run("trace --max-expansion 100000000 --max-pixels 300000000 late.dcx");
    EXPECT_EQ(raised.Err.find("the trace stops"), std::string::npos) << raised.Err;
}

// A table that lists more pages than are read says so, a warning (a failure with --strict).
TEST_F(Outputs, APageTableCutAtItsLimitSaysSo)
{
    Write("many.dcx", DcxFile(std::vector<Bytes>(1030, GoodPcx())));
    Write("full.dcx", DcxFile(std::vector<Bytes>(1024, GoodPcx())));
    const std::string warning = "pcxhost: many.dcx: warning: the page table lists more pages than the "
                                "1024 pages read; the rest are left out\n";
    const Outcome many = Run("info many.dcx");
    EXPECT_EQ(many.Status, 0) << many.Err;
    EXPECT_EQ(many.Err, warning);
    EXPECT_EQ(Run("info --strict many.dcx").Status, 1);
    const Outcome full = Run("info full.dcx");
    EXPECT_EQ(full.Status, 0);
    EXPECT_EQ(full.Err, "");
}

// Pages that fail for the same reason one after another are said in one line.
TEST_F(Outputs, PagesFailingAlikeAreSaidOnce)
{
    const Bytes refused = PcxFile(PcxFields{.NPlanes = 5}, {Bytes(20, 1), Bytes(20, 2)});
    Write("in.dcx", DcxFile({GoodPcx(), refused, refused, refused, GoodPcx(), refused}));
    const std::string err = "pcxhost: in.dcx: pages 2-4: NPlanes 5: at most 4\n"
                            "pcxhost: in.dcx: page 6: NPlanes 5: at most 4\n";
    for (const char* args : {"convert in.dcx out.png", "info in.dcx"}) {
        SCOPED_TRACE(args);
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.Status, 1);
        EXPECT_EQ(outcome.Err, err);
    }
    EXPECT_TRUE(Exists("out-5.png"));
    // A page that says two things: a run of them is two lines. Three table entries name one
    // page at the end of the file, cut inside its second row.
    Bytes table = Cut(DcxFile({}), 4);
    for (const uint8_t offset : {20, 20, 20, 0})
        table.insert(table.end(), {offset, 0, 0, 0});
    const Bytes cut = PcxFile(PcxFields{.Ymax = 3}, {{1, 2, 3, 4}});
    table.insert(table.end(), cut.begin(), cut.end());
    Write("same.dcx", table);
    const Outcome same = Run("info same.dcx");
    EXPECT_EQ(same.Err, "pcxhost: same.dcx: pages 1-3: warning: file ends early: 2 of 4 rows missing, filled with zeros\n"
                        "pcxhost: same.dcx: pages 1-3: warning: file ends early inside row 2 of 4: its missing bytes are 0xFF\n");
}

} // namespace
