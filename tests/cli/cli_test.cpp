// pcxhost through its command line: every bad-input outcome gives its one-line message and exit
// status, writes no PNG for the failed page and leaves no temporary file; warnings fill and mark,
// --strict fails them; outputs are replaced only with --force.
#include "command_harness.h"

#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>

namespace {

// Whether this build (and so the pcxhost it runs, built alike) has AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#  else
constexpr bool AddressSanitizer = false;
#  endif
#else
constexpr bool AddressSanitizer = false;
#endif

// One input that both convert and info must refuse with exit status 1 and the same message.
struct BadCase {
    const char* name;
    Bytes file;                     // written as "in.pcx"
    const char* message;            // the whole of stderr
};

std::vector<BadCase> BadCases()
{
    // Builds a page of two stored lines, the first all ones and the second all twos. lineBytes
    // counts a whole line over its planes: 20 for 5 planes of 4 bytes, 6 for 3 planes of 2 bytes.
    auto twoLines = [](const PcxFields& f, int lineBytes) {
        return PcxFile(f, {Bytes(size_t(lineBytes), 1), Bytes(size_t(lineBytes), 2)});
    };
    // A file whose format is not recognised, or that is empty, is reported without a page number;
    // later refusals say "page 1". The widths follow from Xmax - Xmin + 1: Xmin 9 and Xmax 2 give
    // -6, while an Xmax of -2 read as unsigned is 65534 and gives 65535.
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
    fs::create_directories(dir / "folder.pcx");    // opens for reading on POSIX; reads fail
    // Opening may succeed for a directory, so the message has to come from a check of its own and
    // must be the same for both commands.
    for (const char* args : {"convert folder.pcx out.png", "info folder.pcx"}) {
        SCOPED_TRACE(args);
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.Status, 1);
        EXPECT_EQ(outcome.Err, "pcxhost: folder.pcx: is a directory\n");
    }
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        // The same name is overwritten for each case, because the expected messages contain
        // "in.pcx". Nothing clears out.png between cases, so one case that wrongly writes it also
        // fails the ones after it.
        Write("in.pcx", c.file);
        for (const char* args : {"convert in.pcx out.png", "info in.pcx"}) {
            SCOPED_TRACE(args);
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.Status, 1);
            // The whole of stderr is compared, so an additional line or a second report of the
            // same problem fails too.
            EXPECT_EQ(outcome.Err, c.message);
            EXPECT_FALSE(Exists("out.png"));
            EXPECT_EQ(Temporaries(), 0);
        }
    }
}

TEST_F(Command, TruncatedFileWarnsFillsAndStrictFails)
{
    // Encoding 0 stores the rows as plain bytes, so row ends can be counted: 128 header bytes,
    // then 4 for each row. No palette is passed, which is what brings the gray-level warning
    // below.
    const Bytes four = PcxFile(PcxFields{.Encoding = 0, .Ymax = 3}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 7}});
    // The 6 bytes kept after the header are row 1 (4 bytes) and half of row 2. Rows 3 and 4 are
    // missing altogether, hence "2 of 4 rows missing" next to "inside row 2 of 4".
    Write("in.pcx", Cut(four, 128 + 6));        // input ends inside line 2
    const Outcome warned = Run("convert in.pcx out.png");
    EXPECT_EQ(warned.Status, 0);
    // The two kinds of loss are filled differently: rows with no data become zeros, while the
    // absent tail of a row that was begun becomes 0xFF. The order of the three warnings is part of
    // the check.
    EXPECT_EQ(warned.Err, "pcxhost: in.pcx: page 1: warning: file ends early: 2 of 4 rows missing, "
                          "filled with zeros\n"
                          "pcxhost: in.pcx: page 1: warning: file ends early inside row 2 of 4: its "
                          "missing bytes are 0xFF\n"
                          "pcxhost: in.pcx: page 1: warning: the file has no palette for this page: "
                          "indices written as gray levels\n");
    EXPECT_TRUE(Exists("out.png"));

    const Outcome strict = Run("convert --strict in.pcx strict.png");
    EXPECT_EQ(strict.Status, 1);
    // Comparing the position with 0 makes this a test of how the message starts; what follows the
    // row count is left open. The word "warning" is gone, since under --strict this is the error.
    EXPECT_EQ(strict.Err.find("pcxhost: in.pcx: page 1: file ends early: 2 of 4 rows missing"), 0u)
        << strict.Err;
    EXPECT_FALSE(Exists("strict.png"));
    EXPECT_EQ(Temporaries(), 0);

    const Outcome info = Run("info in.pcx");
    // Describing a truncated file succeeds: the loss is reported as part of the description and
    // not through the exit status.
    EXPECT_EQ(info.Status, 0);
    EXPECT_NE(info.Out.find("rows: 2 of 4"), std::string::npos) << info.Out;
}

// A row the input ends inside is a truncated row even when no row after it is missing.
TEST_F(Command, CutLastRowWarnsAndStrictFails)
{
    const Bytes two = PcxFile(PcxFields{.Encoding = 0}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256());
    // Keeps row 1 and 3 of the 4 bytes of row 2. The palette lay after the rows and is cut off
    // with them, so the gray-level warning is expected although the file was built with a palette.
    Write("in.pcx", Cut(two, 128 + 7));
    const Outcome warned = Run("convert in.pcx out.png");
    EXPECT_EQ(warned.Status, 0);
    EXPECT_EQ(warned.Err, "pcxhost: in.pcx: page 1: warning: file ends early inside row 2 of 2: its "
                          "missing bytes are 0xFF\n"
                          "pcxhost: in.pcx: page 1: warning: the file has no palette for this page: "
                          "indices written as gray levels\n");
    // No row is missing altogether here, so this shows that a partly missing row is enough for
    // --strict to fail the page.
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
// converted and described holding a row at a time; nor the number of pages: six of them in a
// DCX, converted side by side into PNG files and into one TIFF, hold no page whole either, nor
// do three 1-bit pages of 16000 x 16000 (32 MB each) coded in bands into one G4 TIFF.
TEST_F(Command, PagesStreamRowByRow)
{
    // A page of the same row throughout, and DCX files of copies of it written page by page:
    // the test's own memory, which its commands start with (fork), stays small.
    auto pageOf = [](const PcxFields& fields, const Bytes& row) {
        const Bytes stored = EncodeRunLength(row);
        Bytes page = PcxHeader(fields);
        for (int y = 0; y <= fields.Ymax; ++y)
            page.insert(page.end(), stored.begin(), stored.end());
        return page;
    };
    auto writeCopies = [&](const char* name, const Bytes& page, uint32_t copies) {
        Bytes table;
        AppendDword(table, DcxLeadingNumber);
        for (uint32_t p = 0; p < copies; ++p)
            AppendDword(table, uint32_t(4 + 4 * (copies + 1) + p * page.size()));
        AppendDword(table, 0);
        std::ofstream dcx(dir / name, std::ios::binary);
        dcx.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        for (uint32_t p = 0; p < copies; ++p)
            dcx.write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
    };
    {
        Bytes line(3 * 6000);
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = uint8_t(i / 97);
        const Bytes page = pageOf(PcxFields{.Xmax = 5999, .Ymax = 3999, .NPlanes = 3}, line);
        Write("big.pcx", page);
        writeCopies("big.dcx", page, 6);
    }
    {
        Bytes row(2000);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = (i / 250) % 2 == 0 ? 0xFF : 0x00;
        writeCopies("mono.dcx", pageOf(PcxFields{.BitsPerPlane = 1, .Xmax = 15999, .Ymax = 15999}, row), 3);
    }
    // The encoder keeps a few row groups in flight per thread, and takes a thread per
    // processor: two processors keep the bound the same on every machine.
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    // pcxhost's own start-up (its code, a sanitizer's runtime) is measured apart and not
    // counted: what the page adds is held far below its 72 MB of pixels.
    const char* pcxhost = std::getenv("PCXHOST");
    ASSERT_NE(pcxhost, nullptr);
    const pid_t idle = fork();
    ASSERT_GE(idle, 0);
    if (idle == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(127);
        execl(pcxhost, pcxhost, "--version", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage started = {};
    ASSERT_EQ(wait4(idle, &status, 0, &started), idle);
    // The DCX's pages are left out under AddressSanitizer, which keeps what each page freed in
    // quarantine, so that the process grows with all the pages it converted.
    std::vector<const char*> commands = {"convert big.pcx big.png", "info big.pcx"};
    if (!AddressSanitizer)
        commands.insert(commands.end(), {"convert big.dcx pages.png", "convert big.dcx pages.tif",
                                         "convert mono.dcx mono.tif"});
    for (const char* args : commands) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(args).Status, 0);
    }
    struct rusage children = {};
    getrusage(RUSAGE_CHILDREN, &children);
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_LT(children.ru_maxrss - started.ru_maxrss, 24 * 1024)
        << "KiB at most in pcxhost beyond its start-up of " << started.ru_maxrss;
    EXPECT_TRUE(Exists("big.png"));
    EXPECT_TRUE(AddressSanitizer || Exists("pages-6.png"));
    EXPECT_TRUE(AddressSanitizer || Exists("pages.tif"));
    EXPECT_TRUE(AddressSanitizer || Exists("mono.tif"));
}
#endif

TEST_F(Command, InfoNamesTheLayout)
{
    Write("rgba.pcx", PcxFile(PcxFields{.NPlanes = 4}, {Bytes(16, 1), Bytes(16, 2)}));
    const Outcome outcome = Run("info rgba.pcx");
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "rgba.pcx: PCX, 1 page\n"
                           "  page 1: 4 x 2, RGBA, 32 bits per pixel (8 bits in 4 planes), palette: none, 72 x 72 dpi\n");
}

TEST_F(Command, ExistingOutputNeedsForce)
{
    Write("in.pcx", GoodPcx());
    { std::ofstream(dir / "out.png") << "keep me"; }
    const Outcome refused = Run("convert in.pcx out.png");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Err, "pcxhost: in.pcx: page 1: out.png: exists (--force replaces it, --skip-existing keeps it)\n");
    EXPECT_EQ(ReadText(dir / "out.png"), "keep me");
    EXPECT_EQ(Temporaries(), 0);

    const Outcome forced = Run("convert --force in.pcx out.png");
    EXPECT_EQ(forced.Status, 0) << forced.Err;
    EXPECT_EQ(ReadText(dir / "out.png").substr(1, 3), "PNG");
}

// However the output names an input (the same path, another spelling, a link, a directory run
// whose stem lands on it), the input is not written over: not even with --force.
TEST_F(Command, OutputNamingAnInputIsRefused)
{
    const Bytes input = GoodPcx();
    Write("in.pcx", input);
    Write("pic.png", input);            // a PCX file under a PNG name
    fs::create_directories(dir / "sub");
    fs::create_hard_link(dir / "in.pcx", dir / "hard.png");
    fs::create_symlink("in.pcx", dir / "soft.png");
    fs::create_symlink("in.pcx", dir / "soft.pam");
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        // A .pcx name is no output format at all, which is said before any input is looked at.
        {"convert in.pcx in.pcx", 2, "pcxhost: in.pcx: unknown output format '.pcx'; name it .png, .pnm, .pbm, .pgm, .ppm, .pam, .tif, .tiff or .pdf, or give --format\n"},
        {"convert pic.png ./sub/../pic.png", 1, "pcxhost: pic.png: page 1: ./sub/../pic.png: is one of the inputs; not replaced, with --force or without\n"},
        {"convert in.pcx hard.png", 1, "pcxhost: in.pcx: page 1: hard.png: is one of the inputs; not replaced, with --force or without\n"},
        {"convert in.pcx soft.png", 1, "pcxhost: in.pcx: page 1: soft.png: is one of the inputs; not replaced, with --force or without\n"},
        {"convert in.pcx soft.pam", 1, "pcxhost: in.pcx: page 1: soft.pam: is one of the inputs; not replaced, with --force or without\n"},
        {"convert in.pcx other.ppm", 0, ""},
        {"convert -o . pic.png", 1, "pcxhost: pic.png: page 1: ./pic.png: is one of the inputs; not replaced, with --force or without\n"
                                    "pcxhost: converted 0 of 1 files (0 PNG files written), 1 failed\n"},
    };
    for (const Case& c : cases) {
        for (const char* force : {"", " --force"}) {
            SCOPED_TRACE(std::string(c.args) + force);
            const Outcome outcome = Run(std::string(c.args) + force);
            EXPECT_EQ(outcome.Status, c.status);
            EXPECT_EQ(outcome.Err, c.message);
            EXPECT_EQ(ReadText(dir / "in.pcx"), std::string(input.begin(), input.end()));
            EXPECT_EQ(ReadText(dir / "pic.png"), std::string(input.begin(), input.end()));
            EXPECT_EQ(Temporaries(), 0);
        }
    }
}

#if !defined(_WIN32)
// A picture whose PNG takes a while to write: 3000 x 2000 pixels of noise, 24-bit.
Bytes SlowPcx()
{
    PcxFields fields{.Xmax = 2999, .Ymax = 1999, .NPlanes = 3};
    Bytes file = PcxHeader(fields);
    uint32_t noise = 12345;
    Bytes line(3 * size_t(PlaneBytes(fields)));
    for (int y = 0; y < 2000; ++y) {
        for (uint8_t& byte : line) {
            noise = noise * 1103515245u + 12345u;
            byte = uint8_t(noise >> 24);
        }
        const Bytes stored = EncodeRunLength(line);
        file.insert(file.end(), stored.begin(), stored.end());
    }
    return file;
}

// Interrupted while it writes (Ctrl-C, a kill, a closed terminal, Ctrl-\), pcxhost removes its
// temporary output and ends by the signal; a hang-up it was started to ignore (nohup) it ignores.
TEST_F(Command, InterruptRemovesTemporaries)
{
    Write("big.pcx", SlowPcx());
    const char* pcxhost = std::getenv("PCXHOST");
    ASSERT_NE(pcxhost, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            if (signal == SIGQUIT) {
                const rlimit noCore = {0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
            }
            execl(pcxhost, pcxhost, "convert", "big.pcx", "big.png", static_cast<char*>(nullptr));
            _exit(127);
        }
        bool seen = false;
        for (int wait = 0; wait < 20000 && !seen; ++wait) {
            seen = Temporaries() > 0;
            if (!seen)
                usleep(500);
        }
        EXPECT_TRUE(seen) << "no temporary output appeared";
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(Temporaries(), 0);
        EXPECT_FALSE(Exists("big.png"));
    }
    const pid_t ignoring = fork();
    ASSERT_GE(ignoring, 0);
    if (ignoring == 0) {
        std::signal(SIGHUP, SIG_IGN);           // as nohup starts it
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execl(pcxhost, pcxhost, "convert", "big.pcx", "big.png", static_cast<char*>(nullptr));
        _exit(127);
    }
    while (Temporaries() == 0)
        usleep(500);
    kill(ignoring, SIGHUP);
    int status = 0;
    ASSERT_EQ(waitpid(ignoring, &status, 0), ignoring);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(Exists("big.png"));
}

// Temporaries an earlier run of the same process id left behind (killed, so it could not clean
// up) are neither reused nor removed, and do not stop the conversion.
TEST_F(Command, StaleTemporariesAreLeftAlone)
{
    Write("in.pcx", GoodPcx());
    const char* pcxhost = std::getenv("PCXHOST");
    ASSERT_NE(pcxhost, nullptr);
    // exec keeps the shell's process id, so the stale names are the ones this run would pick
    // if its names held only the process id and a count.
    const std::string script = "cd \"" + dir.string() + "\" && for i in $(seq 0 199); do "
                               ": > \".out.png.tmp$$-$i\"; done && exec \"" + pcxhost +
                               "\" convert in.pcx out.png 2>stderr.txt";
    // The single quotes keep the outer shell from expanding $$, $i and $(seq ...), so the inner
    // shell expands them with its own process id. The script may therefore contain no single
    // quote, and neither may the directory or program path.
    const int status = std::system(("sh -c '" + script + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir / "stderr.txt");
    EXPECT_EQ(ReadText(dir / "out.png").substr(1, 3), "PNG");
    // Exactly the 200 stale files: fewer would mean that pcxhost removed or renamed one, more that
    // it left its own behind.
    EXPECT_EQ(Temporaries(), 200);
}
#endif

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

#if !defined(_WIN32)
// The pages of a file converted at once come out as one after another gives them: the same
// files byte for byte (a file per page, or one TIFF or PDF of them all), the same messages in
// page order, the same summary and status; after an output that cannot be made, no later page
// is written. One after another is the run on one processor.
TEST_F(Command, PagesAtOnceAsOneAfterAnother)
{
    std::vector<Bytes> pages;
    for (int p = 0; p < 14; ++p) {
        std::vector<std::vector<uint32_t>> rows(size_t(90 + 40 * p), std::vector<uint32_t>(size_t(150 + 7 * p)));
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                rows[y][x] = uint32_t((x / 9 + y / 5 + size_t(p)) * 2654435761u >> 8);
        const int16_t xmax = int16_t(rows[0].size() - 1), ymax = int16_t(rows.size() - 1);
        for (std::vector<uint32_t>& row : rows)
            for (uint32_t& pixel : row)
                pixel &= p % 3 == 0 ? 1 : p % 3 == 1 ? 0xFF : 0xFFFFFF;
        const PcxFields fields = p % 3 == 0   ? PcxFields{.BitsPerPlane = 1, .Xmax = xmax, .Ymax = ymax}
                                 : p % 3 == 1 ? PcxFields{.Xmax = xmax, .Ymax = ymax}
                                              : PcxFields{.Xmax = xmax, .Ymax = ymax, .NPlanes = 3};
        pages.push_back(p % 3 == 1 ? PcxFromPixels(fields, rows, DistinctPalette256()) : PcxFromPixels(fields, rows));
    }
    pages[4] = PcxFile(PcxFields{.BitsPerPlane = 4, .NPlanes = 3}, {Bytes(6, 1), Bytes(6, 2)});
    pages[7] = Cut(pages[7], pages[7].size() / 2);  // ends early: a warning, or with --strict a failure
    Write("in.dcx", DcxFile(pages));
    // A page of two PNG pieces as a file of a batch, whose job past the last file takes pieces
    // (the messages of a batch's files come as they finish: only in.dcx has any here).
    Write("wide.pcx", pages[11]);
    fs::create_directories(dir / "blocked" / "out-11.png");

    // Every file the run wrote, by name; they are removed for the next run.
    auto takeOutputs = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename() != "in.dcx" &&
                entry.path().extension() != ".pcx")
                files[fs::relative(entry.path(), dir).string()] = ReadText(entry.path());
        for (const auto& [name, bytes] : files)
            fs::remove(dir / name);
        return files;
    };
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);   // a PDF's date: the same in both runs
    for (const char* args : {"convert -v in.dcx out.png", "convert -v --strict in.dcx out.png",
                             "convert -v in.dcx out.pnm", "convert -v in.dcx blocked/out.png",
                             "convert -v -o dir in.dcx in.dcx", "convert -v in.dcx out.tif",
                             "convert -v in.dcx out.pdf", "convert -v --strict --pages 1-4,6-14 in.dcx out.pdf",
                             "convert -v -o docs --format tiff in.dcx",
                             "convert -j 3 -o batch wide.pcx in.dcx"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const Outcome alone = Run(args);
        sched_setaffinity(0, sizeof all, &all);
        const std::map<std::string, std::string> aloneFiles = takeOutputs();
        const Outcome atOnce = Run(args);
        const std::map<std::string, std::string> atOnceFiles = takeOutputs();
        EXPECT_EQ(atOnce.Status, alone.Status);
        EXPECT_EQ(atOnce.Err, alone.Err);
        EXPECT_EQ(atOnce.Out, alone.Out);
        EXPECT_GE(aloneFiles.size(), std::string(args).find("out.png") != std::string::npos ? 9u : 0u);
        EXPECT_TRUE(atOnceFiles == aloneFiles) << atOnceFiles.size() << " files against " << aloneFiles.size();
        EXPECT_EQ(Temporaries(), 0);
    }
    unsetenv("SOURCE_DATE_EPOCH");
}
#endif

TEST_F(Command, ManyFilesGoOnPastBadOnes)
{
    Write("a.pcx", GoodPcx());
    Write("b.pcx", {'n', 'o'});
    Write("c.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    const Outcome outcome = Run("convert -j 2 -o png a.pcx b.pcx c.dcx");
    EXPECT_EQ(outcome.Status, 1);
    // The summary goes where the problems and the -v lines go: standard error.
    EXPECT_EQ(outcome.Err, "pcxhost: b.pcx: not a PCX, DCX or Ami Pro Snapshot file\n"
                           "pcxhost: converted 2 of 3 files (3 PNG files written), 1 failed\n");
    EXPECT_EQ(outcome.Out, "");
    const Outcome verbose = Run("convert -v -o v a.pcx");
    EXPECT_EQ(verbose.Err, "pcxhost: a.pcx: page 1: wrote v/a.png (4 x 2, PNG)\n"
                           "pcxhost: converted 1 of 1 files (1 PNG file written)\n");
    EXPECT_TRUE(Exists("png/a.png"));
    EXPECT_TRUE(Exists("png/c-1.png"));
    EXPECT_TRUE(Exists("png/c-2.png"));
    EXPECT_EQ(Temporaries(), 0);
}

TEST_F(Command, FileIdOverride)
{
    Write("old.pcx", PcxFile(PcxFields{.Version = 1}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256()));
    // Identification refuses this header because of its version 1, as BadCases shows. Naming the
    // format on the command line gets past that check.
    EXPECT_EQ(Run("convert --file-id pcx old.pcx old.png").Status, 0);
    EXPECT_TRUE(Exists("old.png"));
    // The override picks the reader but does not switch off its checks: read as Ami Pro, the file
    // fails on its opening letters, now with a page number.
    const Outcome asAmi = Run("convert --file-id ami old.pcx ami.png");
    EXPECT_EQ(asAmi.Err, "pcxhost: old.pcx: page 1: an Ami Pro Snapshot header starts with \"SS\"\n");
    // An unknown format name is a usage error, hence 2 and not 1.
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
    // Asking for help succeeds, while giving no command at all is a usage error, as is convert
    // with an input and no output.
    EXPECT_EQ(Run("").Status, 2);
    EXPECT_EQ(Run("convert only-one.pcx").Status, 2);
    // The input is a good one, so the status 2 below can come only from the module that does not
    // exist.
    Write("in.pcx", GoodPcx());
    EXPECT_EQ(Run("info in.pcx --module no-such-module.so").Status, 2);
}

// The level picks the compression (the zlib header names it, so even a tiny page differs);
// the spellings of one level write the same bytes, and choices that contradict are refused.
TEST_F(Command, CompressionLevels)
{
    Write("in.pcx", GoodPcx());
    // Pairs of spellings that must give identical files. The empty string stands for no option at
    // all, so "--level default" is checked against plain convert.
    const struct {
        const char* Args;
        const char* Same;               // another spelling of the level
    } levels[] = {{"--level fastest", "--fast"}, {"--level default", ""}, {"--level best", "--best"}};
    std::vector<std::string> written;
    for (const auto& level : levels) {
        SCOPED_TRACE(level.Args);
        // ASSERT, because comparing the files of a run that failed would say nothing. --force is
        // needed from the second level on, when a.png and b.png already exist.
        ASSERT_EQ(Run(std::string("convert --force ") + level.Args + " in.pcx a.png").Status, 0);
        ASSERT_EQ(Run(std::string("convert --force ") + level.Same + " in.pcx b.png").Status, 0);
        EXPECT_EQ(ReadText(dir / "a.png"), ReadText(dir / "b.png"));
        written.push_back(ReadText(dir / "a.png"));
    }
    // Neighbouring levels are compared: fastest with default, then default with best.
    EXPECT_NE(written[0], written[1]);
    EXPECT_NE(written[1], written[2]);
    // Two pairs that name different levels, and one level that does not exist; all three are usage
    // errors and must write nothing.
    for (const char* bad : {"--fast --best", "--level best --fast", "--level medium"})
        EXPECT_EQ(Run(std::string("convert ") + bad + " in.pcx c.png").Status, 2) << bad;
    EXPECT_FALSE(Exists("c.png"));
}

TEST_F(Command, TraceLinesOnStdout)
{
    Write("in.pcx", PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0}, {{0x0F}}));
    const Outcome outcome = Run("trace in.pcx");
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    // The newline in front makes the text match from the start of a line, and the missing gap
    // between the two calls shows that the break follows the row directly.
    EXPECT_NE(outcome.Out.find("\nSoScanLine(row 1: 1 byte: 0f)\nSoBreak(BreakEnd, 0) = 1\n"),
              std::string::npos) << outcome.Out;
    // The program asks for 2048 bytes and gets the whole file: 128 of header and 1 of pixels. The
    // byte 0x0F is below 0xC0, so run-length encoding stores it as itself.
    EXPECT_NE(outcome.Out.find("\nHostRead(2048) = 0, got 129\n"), std::string::npos) << outcome.Out;
}

// --- pcxhost as a Unix tool: streams, formats, options, messages, JSON. ---

// The PPM of GoodPcx(): pixel i is palette entry i, (i, 255 - i, i ^ 0x5A).
std::string GoodPpm()
{
    std::string ppm = "P6\n4 2\n255\n";
    // Palette entries 1 to 8 in the order of the pixels. Pixel 1 is the bytes 1, 254 and 91, the
    // last being 1 ^ 0x5A. Eight pixels add 24 bytes to the header.
    for (int i = 1; i <= 8; ++i)
        ppm += {char(i), char(255 - i), char(i ^ 0x5A)};
    return ppm;
}

// 8 bits in 4 planes: an RGBA page, each row's pixels (1, 1, 1, 1), then (2, 2, 2, 2).
Bytes RgbaPcx() { return PcxFile(PcxFields{.NPlanes = 4}, {Bytes(16, 1), Bytes(16, 2)}); }

// A 5-pixel mono row 0,0,0,0,1 with set padding bits (0x0C): in PBM 1,1,1,1,0 and zero padding.
Bytes MonoPcx() { return PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 4, .Ymax = 0}, {{0x0C, 0x00}}); }

TEST_F(Command, VersionAndHelpWithoutParserNoise)
{
    const Outcome version = Run("--version");
    EXPECT_EQ(version.Status, 0);
    // rfind with position 0 can match only at the very start, so this tests a prefix without
    // searching the rest. Other tests below use the same form.
    EXPECT_EQ(version.Out.rfind("pcxhost ", 0), 0u) << version.Out;
    EXPECT_NE(version.Out.find("(pcxread "), std::string::npos) << version.Out;
    for (const char* args : {"--help", "info --help", "convert --help", "trace --help"}) {
        SCOPED_TRACE(args);
        const Outcome help = Run(args);
        EXPECT_EQ(help.Status, 0);
        EXPECT_NE(help.Out.find("Usage: pcxhost"), std::string::npos) << help.Out;
        EXPECT_NE(help.Out.find("Example"), std::string::npos) << help.Out;
        // Placeholder words in capitals that a command-line parser may put into its help, and
        // "/pcxhost", which would show the program's path in place of its name. The search is
        // case-sensitive, so ordinary words containing "int" do not trip it.
        for (const char* noise : {"TEXT", "INT", "REQUIRED", "POSITIVE", "/pcxhost", "SUBCOMMAND"})
            EXPECT_EQ(help.Out.find(noise), std::string::npos) << noise << " in\n" << help.Out;
    }
    EXPECT_NE(Run("--help").Out.find("--version"), std::string::npos);
}

TEST_F(Command, StandardInputAndOutput)
{
    Write("in.pcx", GoodPcx());
    // The first dash is the input and the second the output. A dash carries no extension to choose
    // a format by, so --format does it; without one, as in the png run below, the output is PNG.
    const Outcome piped = Run("convert - - --format ppm", "cat in.pcx");
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_EQ(piped.Out, GoodPpm());

    // A named stream that cannot seek is read whole, as standard input is.
    const Outcome device = Run("convert /dev/stdin out.ppm", "cat in.pcx");
    EXPECT_EQ(device.Status, 0) << device.Err;
    EXPECT_EQ(ReadText(dir / "out.ppm"), GoodPpm());

    const Outcome png = Run("convert in.pcx -");
    EXPECT_EQ(png.Status, 0) << png.Err;
    // The hex escape ends at P, which is no hex digit, so this is the byte 0x89 followed by three
    // letters.
    EXPECT_EQ(png.Out.substr(0, 4), "\x89PNG");

    EXPECT_EQ(Run("info -", "cat in.pcx").Out.rfind("-: PCX, 1 page", 0), 0u);
    EXPECT_NE(Run("trace -", "cat in.pcx").Out.find("SoBreak(BreakEnd"), std::string::npos);

    // Several pages: one netpbm image after another, but only one PNG.
    Write("in.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    // Each image brings its own header, so the expected output is simply the single picture twice.
    EXPECT_EQ(Run("convert in.dcx - --format pnm").Out, GoodPpm() + GoodPpm());
    const Outcome pages = Run("convert in.dcx -");
    // The refusal comes before anything is written: Out must be empty, not hold the first page.
    EXPECT_EQ(pages.Status, 1);
    EXPECT_EQ(pages.Err, "pcxhost: in.dcx: has 2 pages and a PNG on standard output holds one; "
                         "give --page N, or --format pnm for all of them\n");
    EXPECT_EQ(pages.Out, "");
    EXPECT_EQ(Run("convert --page 2 in.dcx -").Out.substr(1, 3), "PNG");

    // The command true prints nothing, so standard input is empty. The message calls it "standard
    // input" and not "-".
    const Outcome empty = Run("convert - out.png", "true");
    EXPECT_EQ(empty.Status, 1);
    EXPECT_EQ(empty.Err, "pcxhost: standard input: empty file\n");
}

TEST_F(Command, DoubleDashEndsOptions)
{
    // A file name that begins with a dash is read as options, hence status 2 in the next line,
    // until "--" ends them.
    Write("-x.pcx", GoodPcx());
    EXPECT_EQ(Run("convert -x.pcx x.ppm").Status, 2);
    const Outcome ended = Run("convert -- -x.pcx x.ppm");
    EXPECT_EQ(ended.Status, 0) << ended.Err;
    EXPECT_EQ(ReadText(dir / "x.ppm"), GoodPpm());
    EXPECT_EQ(Run("info -- -x.pcx").Status, 0);
}

TEST_F(Command, OutputFormatByNameOrFormat)
{
    Write("in.pcx", GoodPcx());
    struct FormatCase {
        const char* args;
        int status;
        const char* starts;         // the output's first bytes, or the message
    };
    const FormatCase cases[] = {
        {"in.pcx o.png", 0, "\x89PNG"},
        {"in.pcx o.ppm", 0, "P6\n4 2\n255\n"},
        {"in.pcx o.PPM", 0, "P6\n"},
        {"in.pcx o.pnm", 0, "P6\n"},                     // a palette page's member
        {"in.pcx o.pgm", 0, "P5\n4 2\n255\n"},
        {"in.pcx o.pam", 0, "P7\nWIDTH 4\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"},
        {"--format ppm in.pcx o", 0, "P6\n"},
        {"--format ppm in.pcx o.ppm", 0, "P6\n"},
        {"--format ppm in.pcx o.png", 2, "pcxhost: o.png: --format ppm disagrees with the name's .png\n"},
        {"in.pcx o.jpg", 2, "pcxhost: o.jpg: unknown output format '.jpg'; name it .png, .pnm, .pbm, "
                            ".pgm, .ppm, .pam, .tif, .tiff or .pdf, or give --format\n"},
        // With --format any name will do but another image format's.
        {"--format png in.pcx o.img", 0, "\x89PNG"},
        {"--format ppm in.pcx o.page1", 0, "P6\n"},
        {"--format png in.pcx o.jpg", 2, "pcxhost: o.jpg: .jpg names a JPEG file, not png\n"},
        {"--format tiff in.pcx o.GIF", 2, "pcxhost: o.GIF: .GIF names a GIF file, not tiff\n"},
        {"in.pcx o.tif", 0, "II*"},
        {"in.pcx o.TIFF", 0, "II*"},
        {"--format tiff in.pcx o", 0, "II*"},
        {"in.pcx o.pdf", 0, "%PDF-1.4"},
        {"--format pdf in.pcx o", 0, "%PDF-1.4"},
        {"--format pdf in.pcx o.tif", 2, "pcxhost: o.tif: --format pdf disagrees with the name's .tif\n"},
        {"--format gif in.pcx o", 2, ""},
        {"in.pcx o.pbm", 1, "pcxhost: in.pcx: page 1: a palette page has no PBM form (1 bit); "
                            "write .pgm, .ppm, .pam or .pnm\n"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.args);
        for (const char* name : {"o", "o.png", "o.ppm", "o.PPM", "o.pnm", "o.pgm", "o.pam", "o.pbm",
                                 "o.tif", "o.TIFF", "o.pdf", "o.img", "o.page1"})
            fs::remove(dir / name);
        const Outcome outcome = Run(std::string("convert ") + c.args);
        EXPECT_EQ(outcome.Status, c.status) << outcome.Err;
        const std::string output = std::string(c.args).substr(std::string(c.args).rfind(' ') + 1);
        if (c.status == 0) {
            EXPECT_EQ(ReadText(dir / output).rfind(c.starts, 0), 0u);
        } else {
            EXPECT_FALSE(Exists(output));
            if (*c.starts != '\0') {
                EXPECT_EQ(outcome.Err, c.starts);
            }
        }
    }
}

TEST_F(Command, NetpbmMembersFollowThePageKind)
{
    Write("mono.pcx", MonoPcx());
    Write("rgba.pcx", RgbaPcx());
    EXPECT_EQ(Run("convert mono.pcx mono.pnm").Status, 0);
    // The source byte 0x0C is 00001100: pixels 0,0,0,0,1 and then padding 100. PBM uses 1 for
    // black, so the pixels turn into 1,1,1,1,0, and with zero padding the byte is 0xF0. The 8
    // counts 7 header bytes and this one.
    EXPECT_EQ(ReadText(dir / "mono.pnm"), std::string("P4\n5 1\n\xF0", 8));
    EXPECT_EQ(Run("convert mono.pcx mono.pam").Status, 0);
    // PAM stores a byte for each pixel and does not invert them. The length 5 is given because the
    // data begins with zero bytes, at which a plain C string would end.
    EXPECT_EQ(ReadText(dir / "mono.pam"),
              std::string("P7\nWIDTH 5\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n") +
                  std::string("\x00\x00\x00\x00\x01", 5));   // 1 is white in both

    const Outcome pam = Run("convert rgba.pcx rgba.pnm");
    EXPECT_EQ(pam.Status, 0) << pam.Err;
    // The pnm name leaves the choice to the program, which takes PAM here because the other
    // members of the family cannot hold alpha.
    EXPECT_EQ(ReadText(dir / "rgba.pnm"),
              "P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                  std::string(16, '\x01') + std::string(16, '\x02'));
    const Outcome ppm = Run("convert rgba.pcx rgba.ppm");
    EXPECT_EQ(ppm.Status, 0);
    EXPECT_EQ(ppm.Err, "pcxhost: rgba.pcx: page 1: warning: alpha dropped: ppm has none (PAM keeps it)\n");
    // Each row shrinks from 16 bytes to 12: 4 pixels with 3 samples left of 4.
    EXPECT_EQ(ReadText(dir / "rgba.ppm"), "P6\n4 2\n255\n" + std::string(12, '\x01') + std::string(12, '\x02'));
}

TEST_F(Command, QuietAndVerbose)
{
    const Bytes four = PcxFile(PcxFields{.Encoding = 0, .Ymax = 3}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 7}});
    Write("cut.pcx", Cut(four, 128 + 6));
    Write("in.pcx", GoodPcx());
    const Outcome quiet = Run("convert -q cut.pcx q.png");
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_EQ(quiet.Err, "");
    EXPECT_TRUE(Exists("q.png"));
    const Outcome strict = Run("convert -q --strict cut.pcx s.png");    // failures still speak
    EXPECT_EQ(strict.Status, 1);
    EXPECT_NE(strict.Err.find("file ends early"), std::string::npos);
    const Outcome quietBatch = Run("convert -q -o out in.pcx");        // no summary
    EXPECT_EQ(quietBatch.Out + quietBatch.Err, "");

    const Outcome verbose = Run("convert -v in.pcx v.ppm");
    EXPECT_EQ(verbose.Status, 0);
    EXPECT_EQ(verbose.Err, "pcxhost: in.pcx: page 1: wrote v.ppm (4 x 2, PPM)\n");
    EXPECT_EQ(Run("convert -q -v in.pcx w.png").Status, 2);
}

#if !defined(_WIN32)
// On a terminal (a pseudo-terminal from script(1)) a batch shows its progress, and image data is
// not poured onto it; through files neither happens (every other test compares stderr whole).
TEST_F(Command, TerminalOnlyProgressAndNoImageOnATerminal)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";
    Write("a.pcx", GoodPcx());
    Write("b.pcx", GoodPcx());
    const char* pcxhost = std::getenv("PCXHOST");
    auto onTerminal = [&](const std::string& args) {
        const std::string command = "cd \"" + dir.string() + "\" && script -qec '\"" +
                                    (pcxhost ? pcxhost : "pcxhost") + "\" " + args +
                                    "' /dev/null >tty.txt 2>&1";
        const int status = std::system(command.c_str());
        const std::string seen = ReadText(dir / "tty.txt");
        fs::remove(dir / "tty.txt");
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen, ""};
    };
    const Outcome batch = onTerminal("convert -o out a.pcx b.pcx");
    EXPECT_EQ(batch.Status, 0) << batch.Out;
    EXPECT_NE(batch.Out.find("[2/2] "), std::string::npos) << batch.Out;   // either file may end last
    EXPECT_EQ(onTerminal("convert -q -o quiet a.pcx b.pcx").Out, "");

    const Outcome image = onTerminal("convert a.pcx - --format ppm");
    EXPECT_EQ(image.Status, 2);
    EXPECT_NE(image.Out.find("pcxhost: standard output is a terminal; redirect it or name a file"),
              std::string::npos) << image.Out;
    EXPECT_EQ(image.Out.find("P6"), std::string::npos);
}
#endif

// The key names of every JSON object at depth (1: the files, 3: their pages), in order.
std::vector<std::vector<std::string>> KeysAtDepth(const std::string& json, int depth)
{
    std::vector<std::vector<std::string>> objects;
    // Counts open brackets of both kinds. In [{"pages": [{ the file object opens at level 2 and
    // the page object at level 4, which is depth + 1 for depths 1 and 3.
    int level = 0;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const size_t end = json.find('"', i + 1);   // the output's keys hold no escapes
            // A string is a key when a colon follows it directly; string values are passed over.
            // At this level a key implies an open object, so objects is not empty.
            if (level == depth + 1 && json.compare(end + 1, 1, ":") == 0)
                objects.back().push_back(json.substr(i + 1, end - i - 1));
            // Skips to the closing quote, so that brackets inside a string do not change the
            // level. A backslash also skips the character after it, which keeps an escaped quote
            // from ending the string early.
            for (i = i + 1; i < json.size() && json[i] != '"'; ++i)
                i += json[i] == '\\' ? 1 : 0;
        } else if (c == '{' || c == '[') {
            // Arrays raise the level too, but only an object starts a new list of keys.
            if (++level == depth + 1 && c == '{')
                objects.emplace_back();
        } else if (c == '}' || c == ']') {
            --level;
        }
    }
    return objects;
}

TEST_F(Command, InfoJsonHasTheSameFieldsForErrors)
{
    Write("good.pcx", GoodPcx());
    Write("refused.pcx", PcxFile(PcxFields{.NPlanes = 5}, {Bytes(20, 1), Bytes(20, 2)}));
    fs::create_directories(dir / "folder");
    const Outcome info = Run("info --json good.pcx refused.pcx missing.pcx folder");
    EXPECT_EQ(info.Status, 1);
    const auto files = KeysAtDepth(info.Out, 1);
    ASSERT_EQ(files.size(), 4u) << info.Out;
    const std::vector<std::string> fileKeys = {"file", "format", "formatName", "fileId", "pageCount",
                                               "error", "note", "puid", "mime", "pages"};
    for (const auto& keys : files)
        EXPECT_EQ(keys, fileKeys) << info.Out;
    const auto pages = KeysAtDepth(info.Out, 3);
    ASSERT_EQ(pages.size(), 2u) << info.Out;
    EXPECT_EQ(pages[0], pages[1]) << info.Out;
    EXPECT_NE(info.Out.find("{\"file\": \"folder\", \"format\": null, \"formatName\": null, \"fileId\": null, "
                            "\"pageCount\": null, \"error\": \"is a directory\", \"note\": null, \"puid\": null, "
                            "\"mime\": null, \"pages\": []}"),
              std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("{\"page\": 1, \"width\": null, \"height\": null, \"kind\": null"), std::string::npos)
        << info.Out;
}

TEST_F(Command, ExitStatuses)
{
    Write("in.pcx", GoodPcx());
    Write("bad.pcx", {'n', 'o'});
    // 0 when everything succeeded, 1 when an input failed, 2 when the command line could not be
    // carried out as given.
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"info in.pcx", 0},
        {"convert in.pcx out.png", 0},
        {"info in.pcx bad.pcx", 1},                         // the good one is still done
        {"convert in.pcx", 2},
        {"convert --page 0 in.pcx x.png", 2},
        {"frobnicate in.pcx", 2},
        {"info --module no-such-module.so in.pcx", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args).Status, c.status);
    }
}

// Directories, unreadable inputs and unwritable outputs are each said once, in those words.
TEST_F(Command, InputAndOutputProblemsOncePerFile)
{
    Write("in.pcx", GoodPcx());
    Write("in.dcx", DcxFile({GoodPcx(), GoodPcx(), GoodPcx()}));
    fs::create_directories(dir / "folder.pcx");
    fs::create_directories(dir / "taken.png");
    struct ProblemCase {
        const char* args;
        const char* message;
    };
    const ProblemCase cases[] = {
        {"info folder.pcx", "pcxhost: folder.pcx: is a directory\n"},
        {"convert folder.pcx out.png", "pcxhost: folder.pcx: is a directory\n"},
        {"info missing.pcx", "pcxhost: missing.pcx: cannot open: No such file or directory\n"},
        {"convert in.dcx nowhere/out.png",
         "pcxhost: in.dcx: nowhere/out-1.png: cannot create a file in nowhere/: No such file or directory\n"},
        {"convert in.pcx taken.png", "pcxhost: in.pcx: taken.png: is a directory\n"},
        {"convert -o in.pcx in.dcx", ""},   // the output directory is a file: said by the summary
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.Status, 1);
        if (*c.message != '\0') {
            EXPECT_EQ(outcome.Err, c.message);
        }
        EXPECT_EQ(Temporaries(), 0);
    }
    const Outcome full = Run("convert in.dcx - --format ppm", "", "/dev/full");
    EXPECT_EQ(full.Status, 1);
    EXPECT_EQ(full.Err, "pcxhost: in.dcx: standard output: cannot write: No space left on device\n");
}

TEST_F(Command, UnreadableInputSaysSo)
{
    Write("in.pcx", GoodPcx());
    // TearDown can still delete the file, since that takes permission on the directory and not on
    // the file itself.
    fs::permissions(dir / "in.pcx", fs::perms::none);
    // Tries the read instead of asking for the user's id, so any account or file system that
    // ignores permissions skips the test.
    if (std::ifstream(dir / "in.pcx").good())
        GTEST_SKIP() << "files without permissions are readable here (root)";    // root reads all
    EXPECT_EQ(Run("info in.pcx").Err, "pcxhost: in.pcx: cannot open: Permission denied\n");
}


// ---- check -----------------------------------------------------------------------------------

// The field names the manual lists under heading ("File object:") of its CHECK JSON OUTPUT.
std::vector<std::string> ManualFields(const std::string& heading)
{
    std::ifstream manual(PCXHOST_MANUAL);
    std::string line;
    bool inSection = false, inList = false;
    std::vector<std::string> fields;
    while (std::getline(manual, line)) {
        if (line.rfind("# ", 0) == 0)
            inSection = line == "# CHECK JSON OUTPUT";
        else if (inSection && line == heading)
            inList = true;
        else if (inList && !line.empty() && line.rfind("    ", 0) != 0)
            break;      // the next heading
        else if (inList && line.rfind("    \"", 0) == 0)
            fields.push_back(line.substr(5, line.find('"', 5) - 5));
    }
    return fields;
}

TEST_F(Command, CheckJsonHasTheManualsFields)
{
    Write("good.pcx", GoodPcx());
    Write("odd.pcx", PcxFile(PcxFields{.Xmax = 2, .BytesPerLine = 3}, {{1, 2, 3}, {4, 5, 6}}, DistinctPalette256()));
    Write("pages.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    Write("snap.ami", AmiFile(AmiFields{}, {Bytes(4, 1), Bytes(4, 2)}));
    Write("cut.pcx", Cut(GoodPcx(), 100));
    Write("text.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    const Outcome check = Run("check --json good.pcx odd.pcx pages.dcx snap.ami cut.pcx text.txt missing.pcx");
    EXPECT_EQ(check.Status, 1);
    const std::vector<std::string> fileFields = ManualFields("File object:");
    const std::vector<std::string> findingFields = ManualFields("Finding object:");
    const std::vector<std::string> pageFields = ManualFields("Page object:");
    ASSERT_GT(fileFields.size(), 5u);
    ASSERT_EQ(findingFields, (std::vector<std::string>{"code", "severity", "page", "message"}));
    ASSERT_GT(pageFields.size(), 10u);
    const auto files = KeysAtDepth(check.Out, 1);
    ASSERT_EQ(files.size(), 7u) << check.Out;
    for (const auto& keys : files)
        EXPECT_EQ(keys, fileFields) << check.Out;
    size_t findings = 0, pages = 0;
    for (const auto& keys : KeysAtDepth(check.Out, 3)) {
        const bool finding = !keys.empty() && keys.front() == "code";
        EXPECT_EQ(keys, finding ? findingFields : pageFields) << check.Out;
        ++(finding ? findings : pages);
    }
    EXPECT_GE(findings, 2u);
    EXPECT_EQ(pages, 6u);       // two for the DCX, one for each other file that opens
}

std::string VerdictOf(const std::string& json)
{
    const std::string key = "\"verdict\": \"";
    const size_t at = json.find(key);
    return at == std::string::npos ? "" : json.substr(at + key.size(), json.find('"', at + key.size()) - at - key.size());
}

TEST_F(Command, CheckVerdictsAndExitStatuses)
{
    Write("good.pcx", GoodPcx());
    Write("odd.pcx", PcxFile(PcxFields{.Xmax = 2, .BytesPerLine = 3}, {{1, 2, 3}, {4, 5, 6}}, DistinctPalette256()));
    Write("cut.pcx", Cut(GoodPcx(), 130));
    Write("text.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    const struct {
        const char* file;
        const char* verdict;
        int status;
    } cases[] = {
        {"good.pcx", "valid", 0},
        {"odd.pcx", "valid-with-warnings", 0},
        {"cut.pcx", "invalid", 1},
        {"text.txt", "unknown-format", 1},
        {"missing.pcx", "unreadable", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome check = Run(std::string("check --json ") + c.file);
        EXPECT_EQ(VerdictOf(check.Out), c.verdict) << check.Out;
        EXPECT_EQ(check.Status, c.status);
        EXPECT_EQ(check.Err, "");
    }
    EXPECT_EQ(Run("check good.pcx odd.pcx").Status, 0);
    EXPECT_EQ(Run("check good.pcx text.txt").Status, 1);
    EXPECT_EQ(Run("check").Status, 2);
    EXPECT_EQ(Run("check -j 0 good.pcx").Status, 2);
    const Outcome text = Run("check odd.pcx");
    EXPECT_NE(text.Out.find("odd.pcx: PCX, 1 page (fmt/90, image/vnd.zbrush.pcx): valid with warnings\n"),
              std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("  warning bytes-per-line-odd: page 1: BytesPerLine 3 is odd\n"), std::string::npos)
        << text.Out;
}

// Other programs' files that start as ours do are none of our formats for every command.
TEST_F(Command, LookAlikesAreNoneOfOurFormats)
{
    Write("memo.dbt", DbaseMemoFile(0x0801050A, {"a memo", "another"}));
    Write("index.dcx", DatabaseIndexFile(10, 4));
    Write("paint.ami", C64PaintFile(0x11));
    for (const char* file : {"memo.dbt", "index.dcx", "paint.ami"}) {
        SCOPED_TRACE(file);
        const std::string refusal = std::string("pcxhost: ") + file + ": not a PCX, DCX or Ami Pro Snapshot file\n";
        const Outcome info = Run(std::string("info ") + file);
        EXPECT_EQ(info.Status, 1);
        EXPECT_EQ(info.Err, refusal);
        const Outcome convert = Run(std::string("convert ") + file + " out.png");
        EXPECT_EQ(convert.Status, 1);
        EXPECT_EQ(convert.Err, refusal);
        EXPECT_FALSE(Exists("out.png"));
        EXPECT_EQ(VerdictOf(Run(std::string("check --json ") + file).Out), "unknown-format");
    }
}

// Cut, garbled and hostile files: no crash, and each file its verdict, all within a bound.
TEST_F(Command, CheckGivesEveryHostileFileAVerdict)
{
    std::vector<Bytes> hostile;
    const Bytes good = GoodPcx();
    const Bytes dcx = DcxFile({GoodPcx(), PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 15}, {{1, 2}, {3, 4}}), GoodPcx()});
    const Bytes ami = AmiFile(AmiFields{.Height = 3}, {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3)});
    for (const Bytes* file : {&good, &dcx, &ami})
        for (size_t keep = 0; keep < file->size(); keep += 37)
            hostile.push_back(Cut(*file, keep));
    uint32_t seed = 7;
    for (const Bytes& head : std::vector<Bytes>{{10, 5, 1, 8}, {0xB1, 0x68, 0xDE, 0x3A}, {'S', 'S'}}) {
        Bytes garbage = head;
        while (garbage.size() < 3000) {
            seed = seed * 1103515245u + 12345u;
            garbage.push_back(uint8_t(seed >> 16));
        }
        hostile.push_back(garbage);
    }
    hostile.push_back(PcxFile(PcxFields{.Xmax = -2, .Ymax = -2}, {Bytes(4, 0)}));
    hostile.push_back(PcxFile(PcxFields{.Xmax = 32766, .Ymax = 32766}, {Bytes(4, 0)}));
    hostile.push_back(PcxFile(PcxFields{.NPlanes = 5}, {Bytes(20, 1)}));
    hostile.push_back(PcxFile(PcxFields{.BytesPerLine = -4}, {}));
    hostile.push_back(Cut(AmiFile(AmiFields{.Height = 30000}, {Bytes(4, 1), Bytes(4, 2)}), 50));
    // One large page listed 1023 times, and 1023 pages each starting a byte after the last.
    const Bytes big = PcxFile(PcxFields{.Xmax = 999, .Ymax = 99}, std::vector<Bytes>(100, Bytes(1000, 7)));
    Bytes repeated;
    AppendDword(repeated, DcxLeadingNumber);
    for (int i = 0; i < 1023; ++i)
        AppendDword(repeated, 4 + 4 * 1024);
    AppendDword(repeated, 0);
    hostile.push_back(Concat({repeated, big}));
    Bytes shifted;
    AppendDword(shifted, DcxLeadingNumber);
    for (uint32_t i = 0; i < 1023; ++i)
        AppendDword(shifted, 4 + 4 * 1024 + i);
    AppendDword(shifted, 0);
    hostile.push_back(Concat({shifted, big}));

    std::string names;
    for (size_t i = 0; i < hostile.size(); ++i) {
        std::string name = "h";
        name += std::to_string(i);      // not "h" + ...: GCC 12 warns falsely of that (its bug 105651)
        name += ".pcx";
        Write(name, hostile[i]);
        names += " " + name;
    }
    const auto start = std::chrono::steady_clock::now();
    const Outcome check = Run("check --json -j 2" + names);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(check.Status == 0 || check.Status == 1) << check.Status << "\n" << check.Err;
    EXPECT_LT(seconds, 60.0);
    size_t verdicts = 0;
    for (size_t at = check.Out.find("\"verdict\": "); at != std::string::npos; at = check.Out.find("\"verdict\": ", at + 1))
        ++verdicts;
    EXPECT_EQ(verdicts, hostile.size());
}

#if !defined(_WIN32)
// The pages of a file checked side by side report as one after another does (the run on one
// processor): the same findings in the same order, verdicts, page facts and status, for JSON
// and text, one file or several.
TEST_F(Command, CheckPagesAtOnceAsOneAfterAnother)
{
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor: nothing is checked at once";
    const PcxFields mono{.BitsPerPlane = 1, .Xmax = 15};
    const Bytes monoPage = PcxFile(mono, {{0x0F, 0xF0}, {0xAA, 0x55}});
    const Bytes grayPage = PcxFile(PcxFields{.PaletteInfo = 2}, {Bytes(4, 1), Bytes(4, 2)});
    std::vector<Bytes> pages;
    for (int p = 0; p < 12; ++p)
        pages.push_back(p % 3 == 2 ? grayPage : p % 3 == 1 ? GoodPcx() : monoPage);
    pages[3] = Concat({monoPage, Bytes(3, 0x20)});
    pages[4] = Concat({GoodPcx(), Bytes(4, 0x20)});
    pages[7] = PcxFile(PcxFields{.BytesPerLine = 8}, {Bytes(8, 1), Bytes(8, 2)}, DistinctPalette256());
    pages[9] = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 15, .HDpi = 0, .VDpi = 0}, {{1, 2}, {3, 4}});
    pages[10] = PcxFile(PcxFields{.Xmax = 2, .BytesPerLine = 3}, {{1, 2, 3}, {4, 5, 6}}, DistinctPalette256());
    pages[11] = Cut(PcxFile(PcxFields{.Ymax = 3, .PaletteInfo = 2}, {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3), Bytes(4, 4)}), 128 + 4);
    Write("in.dcx", DcxFile(pages));
    Write("two.dcx", DcxFile({monoPage, Cut(grayPage, 130), GoodPcx()}));
    Write("good.pcx", GoodPcx());
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    for (const char* args : {"check --json in.dcx", "check in.dcx", "check --strict --json -j 1 in.dcx",
                             "check --json -j 2 in.dcx good.pcx two.dcx", "check -j 3 two.dcx in.dcx"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const Outcome alone = Run(args);
        sched_setaffinity(0, sizeof all, &all);
        const Outcome atOnce = Run(args);
        EXPECT_EQ(atOnce.Status, alone.Status);
        EXPECT_EQ(atOnce.Err, alone.Err);
        EXPECT_EQ(atOnce.Out, alone.Out);
        EXPECT_EQ(alone.Status, 1);
    }
    // The findings the file shows, file-wide last, and pages in order.
    const std::string json = Run("check --json in.dcx").Out;
    size_t at = 0;
    for (const char* finding : {"\"data-after-picture\", \"severity\": \"warning\", \"page\": 4",
                                "\"palette-followed-by-junk\", \"severity\": \"error\", \"page\": 5",
                                "\"bytes-per-line-long\", \"severity\": \"warning\", \"page\": 8",
                                "\"resolution-missing\", \"severity\": \"note\", \"page\": 10",
                                "\"bytes-per-line-odd\", \"severity\": \"warning\", \"page\": 11",
                                "\"rows-missing\", \"severity\": \"error\", \"page\": 12",
                                "\"dcx-mixed-depth\", \"severity\": \"note\", \"page\": null"}) {
        at = json.find(finding, at);
        EXPECT_NE(at, std::string::npos) << finding << "\n" << json;
    }
}
#endif

} // namespace

// TIFF and PDF: every page of a file in one output. A page that cannot be read is left out and
// said, the file holding the others (its page numbers counting only those); with --strict
// there is no file; nothing is ever left at the name or as a temporary when none is written.
// pdf_pages.cpp: the pages qpdf finds in the PDF at path.
int PdfPageCount(const std::string& path);

namespace {

// Pages in a TIFF (its IFDs, each PageNumber checked against its place) or a PDF, by libtiff
// and qpdf; 0 when the file is missing.
int DocumentPages(const fs::path& path)
{
    if (!fs::exists(path))
        return 0;
    if (path.extension() == ".pdf")
        return PdfPageCount(path.string());
    TIFF* tiff = TIFFOpen(path.string().c_str(), "r");
    if (tiff == nullptr)
        return -1;
    const int pages = TIFFNumberOfDirectories(tiff);
    for (int n = 0; n < pages; ++n) {
        uint16_t page = 0, total = 0;
        TIFFSetDirectory(tiff, uint16_t(n));
        TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &page, &total);
        EXPECT_EQ(page, n);
        EXPECT_EQ(total, pages);
    }
    TIFFClose(tiff);
    return pages;
}

} // namespace

TEST_F(Command, DocumentsHoldThePagesThatCanBeRead)
{
    const Bytes mono = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 15, .Ymax = 1}, {{0x0F, 0xF0}, {0xAA, 0x55}});
    const Bytes refused = PcxFile(PcxFields{.NPlanes = 5}, {Bytes(20, 1), Bytes(20, 2)});
    Write("in.dcx", DcxFile({mono, refused, GoodPcx()}));
    const std::string leftOut = "pcxhost: in.dcx: page 2: NPlanes 5: at most 4\n";
    struct Case { std::string args; int status; std::string err; int pages; };
    const Case cases[] = {
        {"in.dcx out.tif", 1, leftOut + "pcxhost: in.dcx: wrote out.tif with 2 of 3 pages; left out: page 2\n", 2},
        {"in.dcx out.pdf", 1, leftOut + "pcxhost: in.dcx: wrote out.pdf with 2 of 3 pages; left out: page 2\n", 2},
        {"--strict in.dcx out.tif", 1, leftOut + "pcxhost: in.dcx: out.tif: not written (--strict: a page failed)\n", 0},
        {"--strict in.dcx out.pdf", 1, leftOut + "pcxhost: in.dcx: out.pdf: not written (--strict: a page failed)\n", 0},
        {"--pages 1,3 in.dcx out.tif", 0, "", 2},
        {"--pages 3-,1 in.dcx out.pdf", 0, "", 2},
        {"--page 3 in.dcx out.pdf", 0, "", 1},
        {"--pages 2 in.dcx out.pdf", 1, leftOut + "pcxhost: in.dcx: out.pdf: not written: no page could be read\n", 0},
        {"--pages 2-4 in.dcx out.tif", 1, "pcxhost: in.dcx: no page 4: the file has 3 pages\n", 0},
        {"--tiff-compression g4 in.dcx out.tif", 1,
         leftOut + "pcxhost: in.dcx: page 3: G4 is for 1-bit black and white pages; give --tiff-compression "
                   "deflate, lzw or none\n"
                   "pcxhost: in.dcx: wrote out.tif with 1 of 3 pages; left out: pages 2, 3\n", 1},
        {"--tiff-compression lzw --pages 1,3 in.dcx out.tif", 0, "", 2},
        {"--tiff-compression lzw in.dcx out.pdf", 2, "pcxhost: --tiff-compression: only for TIFF output, not pdf\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(dir / "out.tif");
        fs::remove(dir / "out.pdf");
        const Outcome outcome = Run("convert " + c.args);
        EXPECT_EQ(outcome.Status, c.status);
        EXPECT_EQ(outcome.Err, c.err);
        const std::string output = c.args.substr(c.args.rfind(' ') + 1);
        if (output != "-") {
            EXPECT_EQ(DocumentPages(dir / output), c.pages);
        }
        EXPECT_EQ(Temporaries(), 0);
    }
}

// A page the file ends inside is completed with zero rows and said, as for PNG; --strict
// refuses the whole file then. Written over an existing file only with --force.
TEST_F(Command, DocumentsOfACutPage)
{
    const Bytes four = PcxFile(PcxFields{.Encoding = 0, .Ymax = 3}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 7}},
                               DistinctPalette256());
    Write("in.dcx", DcxFile({GoodPcx(), Cut(four, 128 + 6)}));
    for (const std::string output : {"out.tif", "out.pdf"}) {
        SCOPED_TRACE(output);
        const Outcome warned = Run("convert in.dcx " + output);
        EXPECT_EQ(warned.Status, 0);
        EXPECT_EQ(warned.Err.find("pcxhost: in.dcx: page 2: warning: file ends early: 2 of 4 rows missing"), 0u)
            << warned.Err;
        EXPECT_EQ(DocumentPages(dir / output), 2);

        const std::string before = ReadText(dir / output);
        const Outcome exists = Run("convert in.dcx " + output);
        EXPECT_EQ(exists.Status, 1);
        EXPECT_EQ(exists.Err.substr(exists.Err.rfind("pcxhost:")),
                  "pcxhost: in.dcx: " + output + ": exists (--force replaces it, --skip-existing keeps it)\n");
        EXPECT_EQ(ReadText(dir / output), before);

        const Outcome strict = Run("convert --strict --force in.dcx strict-" + output);
        EXPECT_EQ(strict.Status, 1);
        EXPECT_EQ(strict.Err.substr(strict.Err.rfind("pcxhost:")),
                  "pcxhost: in.dcx: strict-" + output + ": not written (--strict)\n");
        EXPECT_FALSE(Exists("strict-" + output));
        EXPECT_EQ(Temporaries(), 0);
    }
}

TEST_F(Command, DocumentsOnePerInputInADirectory)
{
    Write("a.pcx", GoodPcx());
    Write("b.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    const Outcome tiffs = Run("convert -o tiffs --format tiff a.pcx b.dcx");
    EXPECT_EQ(tiffs.Status, 0) << tiffs.Err;
    EXPECT_EQ(tiffs.Err, "pcxhost: converted 2 of 2 files (2 TIFF files written)\n");   // the summary's stream
    EXPECT_EQ(DocumentPages(dir / "tiffs" / "a.tif"), 1);
    EXPECT_EQ(DocumentPages(dir / "tiffs" / "b.tif"), 2);
    const Outcome pdfs = Run("convert -o pdfs --format pdf a.pcx b.dcx");
    EXPECT_EQ(pdfs.Err, "pcxhost: converted 2 of 2 files (2 PDF files written)\n");
    EXPECT_EQ(DocumentPages(dir / "pdfs" / "b.pdf"), 2);
    // Standard output takes them too: a TIFF made in a temporary file first, which goes.
    const Outcome out = Run("convert --format pdf b.dcx -");
    EXPECT_EQ(out.Status, 0) << out.Err;
    EXPECT_EQ(out.Out.rfind("%PDF-1.4", 0), 0u);
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string kept = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", dir.string().c_str(), 1);          // where the temporary TIFF is made
    const Outcome tiff = Run("convert --format tiff b.dcx -");
    if (tmpdir != nullptr)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(tiff.Status, 0) << tiff.Err;
    EXPECT_TRUE(tiff.Out == ReadText(dir / "tiffs" / "b.tif"));
    EXPECT_EQ(Temporaries(), 0);
}

// The resolution info shows and the PNG records: the header's when plausible, else none;
// --dpi wins in what convert writes.
namespace {

// The pHYs chunk's pixels per metre, x and y, or {0, 0} when the PNG has none.
std::pair<uint32_t, uint32_t> PngPixelsPerMetre(const std::string& png)
{
    const size_t at = png.find("pHYs");
    if (at == std::string::npos || at + 13 > png.size())
        return {0, 0};
    auto word = [&](size_t from) {
        return uint32_t(uint8_t(png[from])) << 24 | uint32_t(uint8_t(png[from + 1])) << 16 |
               uint32_t(uint8_t(png[from + 2])) << 8 | uint8_t(png[from + 3]);
    };
    EXPECT_EQ(png[at + 12], 1) << "the unit is the metre";
    return {word(at + 4), word(at + 8)};
}

} // namespace

TEST_F(Command, InfoAndPngGiveTheResolution)
{
    struct Case {
        const char* name;
        uint16_t hdpi, vdpi;
        const char* convertOptions;
        const char* text;           // what info's page line ends with
        const char* json;
        std::pair<uint32_t, uint32_t> perMetre;
    };
    const Case cases[] = {
        {"fax fine", 204, 196, "", ", 204 x 196 dpi\n", "\"dpi\": [204, 196]", {8031, 7717}},
        {"a screen size", 640, 480, "", "palette: none\n", "\"dpi\": null", {0, 0}},
        {"none stated", 0, 0, "", "palette: none\n", "\"dpi\": null", {0, 0}},
        {"--dpi wins", 204, 196, "--dpi 300 ", ", 204 x 196 dpi\n", "\"dpi\": [204, 196]", {11811, 11811}},
        {"--dpi where none is stated", 0, 0, "--dpi 200x100 ", "palette: none\n", "\"dpi\": null", {7874, 3937}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("in.pcx", PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 15, .Ymax = 1, .HDpi = c.hdpi, .VDpi = c.vdpi},
                                {{0x0F, 0xF0}, {0xAA, 0x55}}));
        const Outcome text = Run("info in.pcx");
        ASSERT_GE(text.Out.size(), std::strlen(c.text));
        EXPECT_EQ(text.Out.substr(text.Out.size() - std::strlen(c.text)), c.text);
        const Outcome json = Run("info --json in.pcx");
        EXPECT_NE(json.Out.find(c.json), std::string::npos) << json.Out;
        const Outcome png = Run(std::string("convert --force ") + c.convertOptions + "in.pcx out.png");
        EXPECT_EQ(png.Status, 0) << png.Err;
        EXPECT_EQ(PngPixelsPerMetre(ReadText(dir / "out.png")), c.perMetre);
    }
}

#if !defined(_WIN32)
// A PDF's CreationDate is SOURCE_DATE_EPOCH's when it is set, so that two runs give the same
// bytes; without it, the time of writing.
TEST_F(Command, PdfDatedBySourceDateEpoch)
{
    Write("in.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    setenv("SOURCE_DATE_EPOCH", "86400", 1);
    EXPECT_EQ(Run("convert in.dcx a.pdf").Status, 0);
    EXPECT_EQ(Run("convert in.dcx b.pdf").Status, 0);
    unsetenv("SOURCE_DATE_EPOCH");
    const std::string a = ReadText(dir / "a.pdf");
    EXPECT_NE(a.find("/CreationDate (D:19700102000000Z)"), std::string::npos);
    EXPECT_TRUE(a == ReadText(dir / "b.pdf"));
    EXPECT_EQ(Run("convert in.dcx now.pdf").Status, 0);
    const std::string now = ReadText(dir / "now.pdf");
    EXPECT_NE(now.find("/CreationDate (D:20"), std::string::npos);
    EXPECT_EQ(now.find("D:19700102"), std::string::npos);
}
#endif
