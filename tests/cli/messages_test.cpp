// pcxhost's command line in its own words: option errors name the option and what it takes, for
// every command; "help"; "--" wherever it stands; --skip-existing for a batch run again; a
// directory given as OUTPUT; standard input read at about its size. (Names that --format makes
// good are rows of cli_test.cpp's OutputFormatByNameOrFormat.)
#include "command_harness.h"

#include <algorithm>

#if !defined(_WIN32)
#  include <sys/resource.h>
#endif

namespace {

// The harness's fixture under a suite of its own (one fixture name per test file).
class Messages : public Command {};

TEST_F(Messages, OptionErrorsArePcxhostLinesNamingWhatIsExpected)
{
    Write("in.pcx", GoodPcx());
    struct Case {
        const char* args;
        const char* err;            // the whole of standard error, or its start when it ends in "..."
    };
    const Case cases[] = {
        {"convert --page 0 in.pcx o.png", "pcxhost: --page: expected a page number from 1\n"},
        {"convert --page two in.pcx o.png", "pcxhost: --page: expected a page number from 1\n"},
        {"convert --page", "pcxhost: --page: expected a value (N)\n"},
        {"convert --level foo in.pcx o.png", "pcxhost: --level: expected best, default or fastest\n"},
        {"convert -j 0 -o out in.pcx", "pcxhost: --jobs: expected a number of files from 1 to 256\n"},
        {"info --max-pixels 0 in.pcx", "pcxhost: --max-pixels: expected a number of pixels from 1\n"},
        {"trace --max-expansion -3 in.pcx", "pcxhost: --max-expansion: expected a number of bytes from 1\n"},
        {"convert --fast --best in.pcx o.png", "pcxhost: --fast and --best cannot be given together\n"},
        {"convert --bogus in.pcx o.png", "pcxhost: --bogus: no such option of convert; pcxhost convert --help lists them\n"},
        {"info", "pcxhost: info: FILE missing; pcxhost info --help\n"},
        {"trace in.pcx in.pcx", "pcxhost: in.pcx: one argument too many for trace; pcxhost trace --help\n"},
        {"conver in.pcx", "pcxhost: conver: no such command; the commands are ..."},
        {"", "pcxhost: no command given; the commands are ..."},
        {"help nosuch", "pcxhost: nosuch: no such command; the commands are ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.Status, 2);
        const std::string err = c.err;
        if (err.size() > 3 && err.compare(err.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(outcome.Err.rfind(err.substr(0, err.size() - 3), 0), 0u) << outcome.Err;
            EXPECT_NE(outcome.Err.find("convert"), std::string::npos) << "the commands are named";
            EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
        } else {
            EXPECT_EQ(outcome.Err, err);
        }
    }
    // Every command has it, however it came to be.
    for (const char* command : {"info", "convert", "trace"}) {
        SCOPED_TRACE(command);
        const Outcome outcome = Run(std::string(command) + " --bogus in.pcx");
        EXPECT_EQ(outcome.Err.rfind(std::string("pcxhost: --bogus: no such option of ") + command, 0), 0u)
            << outcome.Err;
    }
}

TEST_F(Messages, HelpIsACommand)
{
    const Outcome help = Run("help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("Usage: pcxhost COMMAND"), std::string::npos) << help.Out;
    const Outcome convert = Run("help convert");
    EXPECT_EQ(convert.Status, 0);
    EXPECT_NE(convert.Out.find("Usage: pcxhost convert"), std::string::npos) << convert.Out;
    // Each command offers only what it uses: -v names files written, which info and trace write none of.
    EXPECT_EQ(Run("info --help").Out.find("--verbose"), std::string::npos);
    EXPECT_EQ(Run("trace --help").Out.find("--verbose"), std::string::npos);
    EXPECT_NE(convert.Out.find("--verbose"), std::string::npos);
    EXPECT_NE(convert.Out.find("--skip-existing"), std::string::npos);
}

// After "--" every argument is a file, wherever the "--" stands.
TEST_F(Messages, DoubleDashEndsTheOptionsWhereverItStands)
{
    Write("in.pcx", GoodPcx());
    Write("-x.pcx", GoodPcx());
    const Outcome batch = Run("convert -q -o out in.pcx -- -x.pcx");
    EXPECT_EQ(batch.Status, 0) << batch.Err;
    EXPECT_TRUE(Exists("out/in.png") && Exists("out/-x.png"));
    const Outcome one = Run("convert in.pcx -- -y.png");
    EXPECT_EQ(one.Status, 0) << one.Err;
    EXPECT_TRUE(Exists("-y.png"));
    const Outcome info = Run("info in.pcx -- -x.pcx --json");
    EXPECT_EQ(info.Status, 1);                          // "--json" is a file now, and none
    EXPECT_NE(info.Out.find("-x.pcx: PCX"), std::string::npos) << info.Out;
    EXPECT_EQ(info.Err, "pcxhost: --json: cannot open: No such file or directory\n");
}

// A batch run again keeps what the last run wrote, with --skip-existing, and says so.
TEST_F(Messages, SkipExistingKeepsWhatARunBeforeWrote)
{
    Write("a.pcx", GoodPcx());
    Write("b.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    ASSERT_EQ(Run("convert -q -o out a.pcx b.dcx").Status, 0);
    fs::remove(dir / "out" / "b-2.png");                // as if the run had been cut off there
    const Outcome skipping = Run("convert --skip-existing -o out a.pcx b.dcx");
    EXPECT_EQ(skipping.Status, 0) << skipping.Err;
    EXPECT_EQ(skipping.Err, "pcxhost: converted 2 of 2 files (1 PNG file written), 2 kept that existed\n");
    EXPECT_TRUE(Exists("out/b-2.png"));
    fs::remove(dir / "out" / "b-2.png");
    const Outcome again = Run("convert -o out a.pcx b.dcx");
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("pcxhost: a.pcx: page 1: out/a.png: exists (--force replaces it, "
                             "--skip-existing keeps it)\n"), std::string::npos) << again.Err;
    const Outcome verbose = Run("convert -v --skip-existing a.pcx out/a.png");
    EXPECT_EQ(verbose.Status, 0);
    EXPECT_EQ(verbose.Err, "pcxhost: a.pcx: page 1: kept out/a.png, which exists (--skip-existing)\n");
    EXPECT_EQ(Run("convert --skip-existing --force -o out a.pcx").Status, 2);
}

// A directory as OUTPUT is a -o the user meant; info's palette words have one colon.
TEST_F(Messages, SmallWordings)
{
    Write("in.pcx", PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}}));     // no palette after it
    fs::create_directories(dir / "outdir");
    for (const char* output : {"outdir/", "outdir", "newdir/"}) {
        SCOPED_TRACE(output);
        const Outcome outcome = Run(std::string("convert in.pcx ") + output);
        EXPECT_EQ(outcome.Status, 2);
        std::string dirName = output;
        if (dirName.back() == '/')
            dirName.pop_back();
        EXPECT_EQ(outcome.Err, std::string("pcxhost: ") + output +
                                   ": is a directory; to write into it, give -o " + dirName + "\n");
    }
    const Outcome info = Run("info in.pcx");
    EXPECT_NE(info.Out.find("palette: none (no 256-colour palette after the image)"), std::string::npos)
        << info.Out;
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// Standard input is read whole (a DCX table and a trailing palette need to seek), at about its
// size: a doubling buffer held its old and new copies at once, twice the input.
TEST_F(Messages, StandardInputIsHeldAtAboutItsSize)
{
    constexpr size_t TailMiB = 96;
    {
        std::ofstream out(dir / "big.pcx", std::ios::binary);
        const Bytes good = GoodPcx();
        out.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
        const std::string mib(size_t(1) << 20, '\0');
        for (size_t i = 0; i < TailMiB; ++i)
            out.write(mib.data(), std::streamsize(mib.size()));
    }
    const Outcome outcome = Run("info -", "cat big.pcx");
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(double(children.ru_maxrss) / 1024, 1.3 * TailMiB) << "KiB at the peak: " << children.ru_maxrss;
}
#endif

} // namespace
