// pcxhost through its command line: every bad-input outcome gives its one-line message and exit
// status, writes no PNG for the failed page and leaves no temporary file; warnings fill and mark,
// --strict fails them; outputs are replaced only with --force.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
int ProcessId() { return _getpid(); }
#else
int ProcessId() { return int(getpid()); }
#endif

struct Outcome {
    int Status;
    std::string Out, Err;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch directory per test; commands run with it as the working directory, so messages
// name files as the test wrote them.
class Command : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id too: other builds of these tests may run at the same time.
        dir = fs::temp_directory_path() /
              ("pcxhost-cli-" + std::to_string(ProcessId()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(WriteFile((dir / name).string(), bytes)); }

    Outcome Run(const std::string& args)
    {
        const char* pcxhost = std::getenv("PCXHOST");
        const std::string command = "cd \"" + dir.string() + "\" && \"" + (pcxhost ? pcxhost : "pcxhost") +
                                    "\" " + args + " >stdout.txt 2>stderr.txt";
        int status = std::system(command.c_str());
#if !defined(_WIN32)
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        Outcome outcome{status, ReadText(dir / "stdout.txt"), ReadText(dir / "stderr.txt")};
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return outcome;
    }

    bool Exists(const std::string& name) const { return fs::exists(dir / name); }

    // Files whose names show a temporary output ("." + name + ".tmp...").
    int Temporaries() const
    {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            count += entry.path().filename().string().find(".tmp") != std::string::npos ? 1 : 0;
        return count;
    }

    fs::path dir;
};

// A valid 4 x 2 8-bit PCX with its palette, in the default fields.
Bytes GoodPcx() { return PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256()); }

Bytes Cut(Bytes bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

struct BadCase {
    const char* name;
    Bytes file;                     // written as "in.pcx"
    const char* message;            // the whole of stderr
};

std::vector<BadCase> BadCases()
{
    auto twoLines = [](const PcxFields& f, int lineBytes) {
        return PcxFile(f, {Bytes(size_t(lineBytes), 1), Bytes(size_t(lineBytes), 2)});
    };
    return {
        {"not one of the three formats", {'h', 'e', 'l', 'l', 'o', '\n'},
         "pcxhost: in.pcx: not a PCX, DCX or Ami Pro Snapshot file\n"},
        {"empty file", {}, "pcxhost: in.pcx: empty file\n"},
        {"PCX version 1 is not identified", PcxFile(PcxFields{.Version = 1}, {{1, 2, 3, 4}, {5, 6, 7, 8}}),
         "pcxhost: in.pcx: not a PCX, DCX or Ami Pro Snapshot file\n"},
        {"header refused: 5 planes", twoLines(PcxFields{.NPlanes = 5}, 20),
         "pcxhost: in.pcx: page 1: NPlanes 5: at most 4\n"},
        {"header refused: cut inside the header", Cut(GoodPcx(), 40),
         "pcxhost: in.pcx: page 1: the file ends inside the page's header (40 of 128 bytes)\n"},
        {"width beyond the signed 16-bit range", twoLines(PcxFields{.Xmax = -2, .BytesPerLine = 2}, 2),
         "pcxhost: in.pcx: page 1: width 65535 is more than the format's signed 16-bit range\n"},
        {"4 bits in 3 planes", twoLines(PcxFields{.BitsPerPlane = 4, .NPlanes = 3}, 6),
         "pcxhost: in.pcx: page 1: 4 bits in 3 planes deliver no scan lines\n"},
        {"SoAbort: 8 bits in 2 planes", twoLines(PcxFields{.NPlanes = 2}, 8),
         "pcxhost: in.pcx: page 1: 8 bits in 2 planes: the module cannot assemble these pixels (SoAbort)\n"},
        {"SoAbort: 24 bits in 1 plane", twoLines(PcxFields{.BitsPerPlane = 24}, 12),
         "pcxhost: in.pcx: page 1: 24 bits in 1 plane: the module cannot assemble these pixels (SoAbort)\n"},
        {"SoAbort: 12 bits in 2 planes", twoLines(PcxFields{.BitsPerPlane = 12, .NPlanes = 2}, 6),
         "pcxhost: in.pcx: page 1: 12 bits in 2 planes: the module cannot assemble these pixels (SoAbort)\n"},
        {"negative width", twoLines(PcxFields{.Xmin = 9, .Xmax = 2, .BytesPerLine = 2}, 2),
         "pcxhost: in.pcx: page 1: width -6: no pixels to draw\n"},
    };
}

TEST_F(Command, BadInputsFailWithOneLine)
{
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        Write("in.pcx", c.file);
        for (const char* args : {"convert in.pcx out.png", "info in.pcx"}) {
            SCOPED_TRACE(args);
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.Status, 1);
            EXPECT_EQ(outcome.Err, c.message);
            EXPECT_FALSE(Exists("out.png"));
            EXPECT_EQ(Temporaries(), 0);
        }
    }
}

TEST_F(Command, TruncatedFileWarnsFillsAndStrictFails)
{
    const Bytes four = PcxFile(PcxFields{.Encoding = 0, .Ymax = 3}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 7}});
    Write("in.pcx", Cut(four, 128 + 6));        // input ends inside line 2
    const Outcome warned = Run("convert in.pcx out.png");
    EXPECT_EQ(warned.Status, 0);
    EXPECT_EQ(warned.Err, "pcxhost: in.pcx: page 1: warning: file ends early: 2 of 4 rows missing, "
                          "filled with zeros\n"
                          "pcxhost: in.pcx: page 1: warning: file ends early inside row 2 of 4: its "
                          "missing bytes are 0xFF\n"
                          "pcxhost: in.pcx: page 1: warning: the file has no palette for this page: "
                          "indices written as gray levels\n");
    EXPECT_TRUE(Exists("out.png"));

    const Outcome strict = Run("convert --strict in.pcx strict.png");
    EXPECT_EQ(strict.Status, 1);
    EXPECT_EQ(strict.Err.find("pcxhost: in.pcx: page 1: file ends early: 2 of 4 rows missing"), 0u)
        << strict.Err;
    EXPECT_FALSE(Exists("strict.png"));
    EXPECT_EQ(Temporaries(), 0);

    const Outcome info = Run("info in.pcx");
    EXPECT_EQ(info.Status, 0);
    EXPECT_NE(info.Out.find("rows: 2 of 4"), std::string::npos) << info.Out;
}

// A row the input ends inside is a truncated row even when no row after it is missing.
TEST_F(Command, CutLastRowWarnsAndStrictFails)
{
    const Bytes two = PcxFile(PcxFields{.Encoding = 0}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256());
    Write("in.pcx", Cut(two, 128 + 7));
    const Outcome warned = Run("convert in.pcx out.png");
    EXPECT_EQ(warned.Status, 0);
    EXPECT_EQ(warned.Err, "pcxhost: in.pcx: page 1: warning: file ends early inside row 2 of 2: its "
                          "missing bytes are 0xFF\n"
                          "pcxhost: in.pcx: page 1: warning: the file has no palette for this page: "
                          "indices written as gray levels\n");
    const Outcome strict = Run("convert --strict in.pcx strict.png");
    EXPECT_EQ(strict.Status, 1);
    EXPECT_FALSE(Exists("strict.png"));
    EXPECT_EQ(Temporaries(), 0);
}

// A small file that claims a huge page is refused before any row is read, with the option
// that raises the limit named; raising it lets the page through.
TEST_F(Command, LimitsNameTheOptionThatRaisesThem)
{
    // 8000 x 8000 claimed by a file of one stored line.
    Write("huge.pcx", PcxFile(PcxFields{.Xmax = 7999, .Ymax = 7999}, {Bytes(8000, 0)}));
    const Outcome expansion = Run("convert huge.pcx out.png");
    EXPECT_EQ(expansion.Status, 1);
    EXPECT_EQ(expansion.Err.find("pcxhost: huge.pcx: page 1: the page claims 64000000 bytes of lines from "),
              0u) << expansion.Err;
    EXPECT_NE(expansion.Err.find("per byte (--max-expansion raises it)\n"), std::string::npos) << expansion.Err;
    EXPECT_FALSE(Exists("out.png"));

    Write("good.pcx", GoodPcx());
    const Outcome pixels = Run("convert --max-pixels 7 good.pcx small.png");
    EXPECT_EQ(pixels.Err, "pcxhost: good.pcx: page 1: 4 x 2 is 8 pixels, more than the limit of 7 per "
                          "page (--max-pixels raises it)\n");
    EXPECT_EQ(Run("convert --max-pixels 8 good.pcx small.png").Status, 0);
    EXPECT_EQ(Run("info --max-pixels 7 good.pcx").Status, 1);
}

#if !defined(_WIN32)
// Memory does not follow the size of the page: a 6000 x 4000 RGB page (72 MB of pixels) is
// converted and described holding a row at a time.
TEST_F(Command, PagesStreamRowByRow)
{
    const PcxFields fields{.Xmax = 5999, .Ymax = 3999, .NPlanes = 3};
    Bytes line(3 * 6000);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = uint8_t(i / 97);
    const Bytes stored = EncodeRunLength(line);
    Bytes file = PcxHeader(fields);
    for (int y = 0; y < 4000; ++y)
        file.insert(file.end(), stored.begin(), stored.end());
    Write("big.pcx", file);
    file.clear();
    file.shrink_to_fit();
    for (const char* args : {"convert big.pcx big.png", "info big.pcx"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(args).Status, 0);
    }
    struct rusage children = {};
    getrusage(RUSAGE_CHILDREN, &children);
    EXPECT_LT(children.ru_maxrss, 48 * 1024) << "KiB at most in pcxhost";
    EXPECT_TRUE(Exists("big.png"));
}
#endif

TEST_F(Command, InfoNamesTheLayout)
{
    Write("rgba.pcx", PcxFile(PcxFields{.NPlanes = 4}, {Bytes(16, 1), Bytes(16, 2)}));
    const Outcome outcome = Run("info rgba.pcx");
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "rgba.pcx: PCX, 1 page\n"
                           "  page 1: 4 x 2, RGBA, 32 bits per pixel (8 bits in 4 planes), palette: none\n");
}

TEST_F(Command, ExistingOutputNeedsForce)
{
    Write("in.pcx", GoodPcx());
    { std::ofstream(dir / "out.png") << "keep me"; }
    const Outcome refused = Run("convert in.pcx out.png");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Err, "pcxhost: in.pcx: page 1: out.png: exists (--force replaces it)\n");
    EXPECT_EQ(ReadText(dir / "out.png"), "keep me");
    EXPECT_EQ(Temporaries(), 0);

    const Outcome forced = Run("convert --force in.pcx out.png");
    EXPECT_EQ(forced.Status, 0) << forced.Err;
    EXPECT_EQ(ReadText(dir / "out.png").substr(1, 3), "PNG");
}

TEST_F(Command, PagesOfADcxFile)
{
    const Bytes mono = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0}, {{0x0F}});
    const Bytes noLines = PcxFile(PcxFields{.BitsPerPlane = 4, .NPlanes = 3}, {Bytes(6, 1), Bytes(6, 2)});
    Write("in.dcx", DcxFile({mono, noLines, GoodPcx()}));
    const Outcome all = Run("convert in.dcx out.png");
    EXPECT_EQ(all.Status, 1);
    EXPECT_EQ(all.Err, "pcxhost: in.dcx: page 2: 4 bits in 3 planes deliver no scan lines\n");
    EXPECT_TRUE(Exists("out-1.png"));
    EXPECT_FALSE(Exists("out-2.png"));
    EXPECT_TRUE(Exists("out-3.png"));               // the pages after a bad one still come

    const Outcome third = Run("convert --page 3 in.dcx page.png");
    EXPECT_EQ(third.Status, 0) << third.Err;
    EXPECT_TRUE(Exists("page.png"));

    const Outcome missing = Run("convert --page 5 in.dcx five.png");
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Err, "pcxhost: in.dcx: no page 5: the file has 3 pages\n");

    const Outcome info = Run("info --json in.dcx");
    EXPECT_EQ(info.Status, 1);
    EXPECT_NE(info.Out.find("\"page\": 3, \"width\": 4, \"height\": 2, \"kind\": \"palette\""),
              std::string::npos) << info.Out;
}

TEST_F(Command, ManyFilesGoOnPastBadOnes)
{
    Write("a.pcx", GoodPcx());
    Write("b.pcx", {'n', 'o'});
    Write("c.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    const Outcome outcome = Run("convert -j 2 -o png a.pcx b.pcx c.dcx");
    EXPECT_EQ(outcome.Status, 1);
    EXPECT_EQ(outcome.Err, "pcxhost: b.pcx: not a PCX, DCX or Ami Pro Snapshot file\n");
    EXPECT_EQ(outcome.Out, "converted 2 of 3 files (3 PNG files written), 1 failed\n");
    EXPECT_TRUE(Exists("png/a.png"));
    EXPECT_TRUE(Exists("png/c-1.png"));
    EXPECT_TRUE(Exists("png/c-2.png"));
    EXPECT_EQ(Temporaries(), 0);
}

TEST_F(Command, FileIdOverride)
{
    Write("old.pcx", PcxFile(PcxFields{.Version = 1}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256()));
    EXPECT_EQ(Run("convert --file-id pcx old.pcx old.png").Status, 0);
    EXPECT_TRUE(Exists("old.png"));
    const Outcome asAmi = Run("convert --file-id ami old.pcx ami.png");
    EXPECT_EQ(asAmi.Err, "pcxhost: old.pcx: page 1: an Ami Pro Snapshot header starts with \"SS\"\n");
    EXPECT_EQ(Run("convert --file-id tiff old.pcx x.png").Status, 2);
}

TEST_F(Command, HelpAndUsage)
{
    for (const char* args : {"--help", "info --help", "convert --help", "trace --help"}) {
        SCOPED_TRACE(args);
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.Status, 0);
        EXPECT_NE(outcome.Out.find("Usage"), std::string::npos) << outcome.Out;
    }
    EXPECT_EQ(Run("").Status, 2);
    EXPECT_EQ(Run("convert only-one.pcx").Status, 2);
    EXPECT_EQ(Run("info in.pcx --module no-such-module.so").Status, 2);
}

TEST_F(Command, TraceLinesOnStdout)
{
    Write("in.pcx", PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0}, {{0x0F}}));
    const Outcome outcome = Run("trace in.pcx");
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_NE(outcome.Out.find("\nSoScanLine(row 1: 1 byte: 0f)\nSoBreak(BreakEnd, 0) = 1\n"),
              std::string::npos) << outcome.Out;
    EXPECT_NE(outcome.Out.find("\nHostRead(2048) = 0, got 129\n"), std::string::npos) << outcome.Out;
}

} // namespace
