// PCX pages whose Encoding byte is 0 store their lines plain; the module reads them as such.
// One file from the fixture writer, and files from a real writer (GraphicsMagick, when it is
// installed) whose pixels are known, decoded through the module and compared pixel by pixel.
#include "module_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// A macro because ASSERT_TRUE returns from the function it stands in: inside a helper it would
// leave only the helper. The Session lives in the caller's scope and closes at that scope's end.
#define OPEN_SESSION(name, ...)                                                         \
    Session name(__VA_ARGS__);                                                          \
    ASSERT_TRUE(name.Ok()) << ModuleLoadError()

// Bytes of 0xC0 and up would be run codes if the lines were read as run-length data.
TEST(PlainLines, EncodingZeroFromTheFixtureWriter)
{
    const PcxFields fields{.Encoding = 0, .BitsPerPlane = 8, .Xmax = 3, .Ymax = 1, .PaletteInfo = 2};
    const Bytes file = PcxFile(fields, {{0xC5, 0xC6, 0x01, 0xFF}, {0xC0, 0x02, 0xFE, 0x03}});
    // Shows that the fixture is stored plain: run-length coding needs an extra byte for each of
    // the five values from 0xC0 up, which would make 13 bytes after the header.
    ASSERT_EQ(file.size(), 128u + 8);
    OPEN_SESSION(s, file, FileIdPcx);
    s.Section();
    s.Read();
    EXPECT_EQ(s.Lines, (std::vector<Bytes>{{0xC5, 0xC6, 0x01, 0xFF}, {0xC0, 0x02, 0xFE, 0x03}}));
    EXPECT_EQ(s.Trace.back(), Break(BreakEnd, 1));
}

// Two one-line pages of 16 one-bit pixels, so two bytes a line; only the first sets Encoding to 0.
TEST(PlainLines, EncodingZeroDcxPage)
{
    const PcxFields fields{.Encoding = 0, .BitsPerPlane = 1, .Xmax = 15, .Ymax = 0};
    const Bytes file = DcxFile({PcxFile(fields, {{0xC3, 0xFF}}), PcxFile({.BitsPerPlane = 1, .Xmax = 15, .Ymax = 0}, {{0xC3, 0xFF}})});
    OPEN_SESSION(s, file, FileIdDcx);
    s.Section();
    s.Read();
    // Goes on to the second page. Lines is not cleared between pages, so it ends with one line
    // from each.
    s.Section();
    s.Read();
    EXPECT_EQ(s.Lines, (std::vector<Bytes>{{0xC3, 0xFF}, {0xC3, 0xFF}}));
}

#if !defined(_WIN32)
// The command gives 0 only when gm runs. The redirection is POSIX shell syntax; on Windows the
// other version makes the test skip.
bool HaveGraphicsMagick() { return std::system("gm version >/dev/null 2>&1") == 0; }
#else
bool HaveGraphicsMagick() { return false; }
#endif

// Gray samples of a 5 x 3 image, with values a run-length reader would take for run codes.
const int GrayWidth = 5, GrayHeight = 3;
// All 15 values differ, so a swapped pixel or line shows in the comparison.
const Bytes GrayPixels = {0x00, 0x10, 0xC0, 0xC5, 0xFF,
                          0x01, 0x02, 0x03, 0x04, 0x05,
                          0xFE, 0xFD, 0xFC, 0xFB, 0xFA};

TEST(PlainLines, GraphicsMagickWriter)
{
    if (!HaveGraphicsMagick())
        GTEST_SKIP() << "GraphicsMagick (gm) is not installed: install the Debian package "
                        "graphicsmagick to decode files of a real PCX writer";
    // A random directory name keeps test runs at the same time from sharing files.
    std::random_device random;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("pcxfilter-gm-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    {
        // The enclosing block closes the stream, and so flushes it, before gm reads the file.
        std::ofstream pgm(dir / "in.pgm", std::ios::binary);
        pgm << "P5\n" << GrayWidth << " " << GrayHeight << "\n255\n";
        pgm.write(reinterpret_cast<const char*>(GrayPixels.data()), std::streamsize(GrayPixels.size()));
    }
    struct Case { const char* name; const char* options; uint8_t encoding; uint32_t pixelBits; };
    const Case cases[] = {
        {"default: run-length, 3 planes", "", 1, 24},
        {"-compress None: plain, 3 planes", "-compress None", 0, 24},
        {"-type Palette -compress None: plain, 256 colours", "-type Palette -compress None", 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path out = dir / "out.pcx";
        const std::string command = "gm convert '" + (dir / "in.pgm").string() + "' " + c.options +
                                    " 'PCX:" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes file = ReadFileBytes(out);
        ASSERT_GT(file.size(), 128u);
        // Checked before the module is used, so that each case really tests the encoding it names.
        ASSERT_EQ(file[2], c.encoding) << "the writer's Encoding byte";

        OPEN_SESSION(s, file, FileIdPcx);
        ASSERT_EQ(s.Section(), 0);
        EXPECT_EQ(s.Header().ImageWidth, GrayWidth);
        EXPECT_EQ(s.Header().ImageHeight, GrayHeight);
        ASSERT_EQ(s.Header().PixelBits, c.pixelBits);
        s.Read();
        ASSERT_EQ(s.Lines.size(), size_t(GrayHeight));
        Bytes gray;
        for (const Bytes& line : s.Lines)
            for (int x = 0; x < GrayWidth; ++x) {
                if (c.pixelBits == 24) {
                    // A gray pixel has equal samples, so the first of its three bytes gives the
                    // value: pixel 2 starts at byte 6.
                    gray.push_back(line[size_t(3 * x)]);
                    EXPECT_EQ(line[size_t(3 * x + 1)], line[size_t(3 * x)]);
                } else {
                    ASSERT_LT(line[size_t(x)], s.Palette.size());
                    // The order of the palette is the writer's choice, so indices cannot be
                    // compared with GrayPixels; the red of the entry stands for the gray value.
                    gray.push_back(s.Palette[line[size_t(x)]].Red);
                }
            }
        EXPECT_EQ(gray, GrayPixels);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
