// pcxhost's TIFF and PDF writers live in objects it loads only when a run asks for TIFF or PDF:
// no other run maps libtiff or qpdf's library (the dynamic loader's own account says which
// files each run opened), and a pcxhost without its objects says so once and writes nothing.
#include "command_harness.h"

#include <cstdlib>

namespace {

class WriterObjects : public Command {};

// Sets an environment variable for the commands run in its scope, then puts back what was there.
struct ScopedVariable {
    ScopedVariable(const char* name, const std::string& value) : Name(name)
    {
        const char* before = std::getenv(name);
        Had = before != nullptr;
        Before = Had ? before : "";
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (Had)
            setenv(Name, Before.c_str(), 1);
        else
            unsetenv(Name);
    }
    const char* Name;
    bool Had;
    std::string Before;
};

// Every file name the dynamic loader reported opening, from LD_DEBUG=files output files
// (one per process) under prefix.
std::string LoadedFiles(const fs::path& directory, const std::string& prefix)
{
    std::string opened;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0)
            continue;
        std::istringstream lines(ReadText(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("file=");
            if (at != std::string::npos)
                opened += line.substr(at + 5, line.find_first_of(" \t[", at + 5) - at - 5) + "\n";
        }
        fs::remove(entry.path());
    }
    return opened;
}

struct LoadCase {
    const char* args;
    bool tiff, qpdf;                // whether the run maps libtiff, qpdf's library
};
const LoadCase LoadCases[] = {
    {"--version", false, false},
    {"convert in.pcx out.png", false, false},
    {"convert in.pcx out.pgm", false, false},
    {"convert -o pages in.dcx", false, false},
    {"info in.pcx", false, false},
    {"check in.pcx", false, false},
    {"trace in.pcx", false, false},
    // The rows the test would pass by doing nothing: a TIFF run loads libtiff alone.
    {"convert in.dcx out.tif", true, false},
    {"convert in.dcx out.pdf", true, true},
};

TEST_F(WriterObjects, OnlyTiffAndPdfRunsLoadTheirLibraries)
{
    Write("in.pcx", GoodPcx());
    Write("in.dcx", DcxFile({GoodPcx(), GoodPcx()}));
    for (const LoadCase& c : LoadCases) {
        SCOPED_TRACE(c.args);
        Outcome outcome;
        {
            ScopedVariable debug("LD_DEBUG", "files");
            ScopedVariable output("LD_DEBUG_OUTPUT", (dir / "loader").string());
            outcome = Run(c.args);
        }
        EXPECT_EQ(outcome.Status, 0) << outcome.Err;
        const std::string opened = LoadedFiles(dir, "loader.");
        ASSERT_NE(opened.find("libpcxread.so"), std::string::npos) << "no loader account: " << opened;
        EXPECT_EQ(opened.find("libtiff.so") != std::string::npos, c.tiff) << opened;
        EXPECT_EQ(opened.find("libqpdf.so") != std::string::npos, c.qpdf) << opened;
    }
}

// A copy of pcxhost in a directory of its own has the module beside it but no writer objects
// where it looks for them (PCXHOST_WRITERS_DIR from its directory).
struct MissingCase {
    const char* name;
    const char* args;
    const char* planted;            // a file put where the PDF object belongs, or null
    bool tiffObject;                // the built TIFF object is there: a PDF run's pages are
                                    // encoded while it loads the PDF object
    const char* line;               // the start of the one line of stderr
};
const MissingCase MissingCases[] = {
    {"TIFF", "convert in.pcx out.tif", nullptr, false,
     "pcxhost: TIFF output needs pcxhost-tiff.so, which is not installed: there is no "},
    {"PDF", "convert --format pdf in.pcx out.pdf", nullptr, false,
     "pcxhost: PDF output needs pcxhost-pdf.so, which is not installed: there is no "},
    {"a batch says it once", "convert -o docs --format tiff in.pcx in.pcx in.pcx", nullptr, false,
     "pcxhost: TIFF output needs pcxhost-tiff.so, which is not installed: there is no "},
    {"an object that is not one", "convert in.pcx out.pdf", "not an ELF object\n", false,
     "pcxhost: PDF output needs pcxhost-pdf.so, which cannot be loaded: "},
    // Found while the pages are encoded: the left-out page, the cut page's warning and the
    // written line are none of them said.
    {"found beside the pages", "convert -v in.dcx out.pdf", "not an ELF object\n", true,
     "pcxhost: PDF output needs pcxhost-pdf.so, which cannot be loaded: "},
    {"found after an input that cannot be read", "convert absent.dcx out.pdf", "not an ELF object\n", true,
     "pcxhost: PDF output needs pcxhost-pdf.so, which cannot be loaded: "},
    {"a PDF batch loads it before its files", "convert -o docs --format pdf in.dcx", "not an ELF object\n",
     true, "pcxhost: PDF output needs pcxhost-pdf.so, which cannot be loaded: "},
};

TEST_F(WriterObjects, MissingWriterObjectIsSaidOnce)
{
    const fs::path real = fs::canonical(std::getenv("PCXHOST"));
    const fs::path copy = dir / "bin" / "pcxhost";
    fs::create_directories(copy.parent_path());
    fs::copy_file(real, copy);
    fs::create_symlink(real.parent_path() / "libpcxfilter.so", copy.parent_path() / "libpcxfilter.so");
    const fs::path objects = copy.parent_path() / PCXHOST_WRITERS_DIR;
    ScopedVariable pcxhost("PCXHOST", copy.string());
    Write("in.pcx", GoodPcx());
    const Bytes refused = PcxFile(PcxFields{.NPlanes = 5}, {Bytes(20, 1), Bytes(20, 2)});
    const Bytes cut = Cut(PcxFile(PcxFields{.Encoding = 0, .Ymax = 3}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 7}}),
                          128 + 6);
    Write("in.dcx", DcxFile({GoodPcx(), refused, GoodPcx(), cut, GoodPcx(), GoodPcx(), GoodPcx(), GoodPcx()}));

    for (const MissingCase& c : MissingCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(objects);
        if (c.planted != nullptr) {
            fs::create_directories(objects);
            std::ofstream(objects / "pcxhost-pdf.so") << c.planted;
        }
        if (c.tiffObject)
            fs::create_symlink(real.parent_path() / PCXHOST_WRITERS_DIR / "pcxhost-tiff.so", objects / "pcxhost-tiff.so");
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.Status, 2);
        EXPECT_EQ(outcome.Err.rfind(c.line, 0), 0u) << outcome.Err;
        EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
        EXPECT_NE(outcome.Err.find((objects / "pcxhost-").string()), std::string::npos) << outcome.Err;
        EXPECT_FALSE(Exists("out.tif") || Exists("out.pdf") || Exists("docs"));
        EXPECT_EQ(Temporaries(), 0);
    }

    // Without them every other output is whole.
    const Outcome png = Run("convert in.pcx out.png");
    EXPECT_EQ(png.Status, 0) << png.Err;
    EXPECT_TRUE(Exists("out.png"));
}

// The objects are found from where pcxhost really is: a link to it elsewhere writes TIFF.
TEST_F(WriterObjects, WriterObjectsAreFoundThroughALinkToPcxhost)
{
    const fs::path link = dir / "elsewhere" / "pcxhost";
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::canonical(std::getenv("PCXHOST")), link);
    ScopedVariable pcxhost("PCXHOST", link.string());
    Write("in.pcx", GoodPcx());
    const Outcome outcome = Run("convert in.pcx out.tif");
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_TRUE(Exists("out.tif"));
}

} // namespace
