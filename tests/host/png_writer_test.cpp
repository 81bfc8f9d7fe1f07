// PNG output: each page kind reaches the PNG layout it is promised (read back with libpng,
// untransformed), the bytes depend on the page alone, and outputs appear whole or not at all.
#include "output_file.h"
#include "png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace pcxhost;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// What a PNG file holds, as stored.
struct PngContents {
    // Stays false from the value-initialised start until the whole file has been read, so a file
    // that is absent or broken part way can't pass for a good one.
    bool Ok;
    uint32_t Width, Height;
    int BitDepth, ColorType;
    std::vector<PaletteEntry> Palette;
    std::vector<Bytes> Rows;
};

// Calls none of libpng's png_set_ transformations, so 1-bit and 4-bit samples stay packed and
// palette pixels stay indices. That lets a test compare the stored layout itself instead of the
// colours a viewer would show.
PngContents ReadPng(const std::string& path)
{
    PngContents out = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return out;
    // With null handlers libpng uses its default error handling, which jumps to the setjmp below
    // instead of returning an error code.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first passed and nonzero when libpng jumps back after an error. The
    // fresh PngContents returned there drops the rows and sizes read so far.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return PngContents{};
    }
    png_init_io(png, file);
    // Has to come before the getters below, which answer from the header chunks this call has
    // parsed.
    png_read_info(png, info);
    out.Width = png_get_image_width(png, info);
    out.Height = png_get_image_height(png, info);
    out.BitDepth = png_get_bit_depth(png, info);
    out.ColorType = png_get_color_type(png, info);
    png_colorp colors = nullptr;
    int count = 0;
    // Gives 0 for a file without a PLTE chunk, so Palette stays empty for plain gray and RGB files
    // and matches a paletteEntries of 0.
    if (png_get_PLTE(png, info, &colors, &count) != 0)
        for (int i = 0; i < count; ++i)
            out.Palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
    // Counts packed bytes: 3 pixels of 4 bits take 2 bytes, 2 pixels of 8-bit RGB take 6.
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (uint32_t y = 0; y < out.Height; ++y) {
        Bytes row(rowBytes);
        png_read_row(png, row.data(), nullptr);
        out.Rows.push_back(row);
    }
    // Reads on to the end chunk, so a file cut off after its last row still takes the error path
    // and is not reported as Ok.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    out.Ok = true;
    return out;
}

// Binary mode keeps line-end bytes as they are. A file that can't be opened gives an empty vector,
// not an error.
Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A page as the session would hand it over: header fields, palette, rows.
Page MakePage(uint32_t flags, int32_t width, uint32_t bits, const std::vector<Bytes>& rows,
              std::vector<PaletteEntry> palette = {})
{
    Page page = {};
    page.Number = 1;
    page.HeaderSeen = true;
    page.Header.StructSize = 52;
    page.Header.ImageFlags = flags;
    page.Header.ImageWidth = width;
    page.Header.ImageHeight = int32_t(rows.size());
    page.Header.PixelBits = bits;
    page.Lines = uint32_t(rows.size());
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2, 3 pixels of 4 bits give
    // (12 + 7) / 8 = 2. The 64-bit product keeps a large width from overflowing.
    page.RowBytes = uint32_t((uint64_t(width) * bits + 7) / 8);
    page.Palette = std::move(palette);
    page.Pixels.reset(new uint8_t[rows.size() * page.RowBytes]());
    for (size_t y = 0; y < rows.size(); ++y) {
        // Each row passed in must hold at least RowBytes bytes, because the copy takes its length
        // from width and bits and not from the row.
        std::memcpy(page.Pixels.get() + y * page.RowBytes, rows[y].data(), page.RowBytes);
        // The test of flags sits in the loop condition, so for other kinds of page the body never
        // runs and HighestIndex stays 0.
        for (uint32_t x = 0; flags == ImagePalette && x < uint32_t(width); ++x) {
            // In 4-bit rows the left pixel is the high half of the byte. {0x1F, 0x20} at width 3
            // gives 1, 15 and 2, so the highest index is 15; the unused last half byte is not
            // looked at.
            const uint32_t index = bits == 8 ? rows[y][x] : (x & 1) ? rows[y][x / 2] & 15u
                                                                    : uint32_t(rows[y][x / 2] >> 4);
            page.HighestIndex = std::max(page.HighestIndex, index);
        }
    }
    return page;
}

// Entry 1 is (10, 254, 1). Red wraps past 255 from entry 26 on (260 becomes 4), but blue equals
// the index, so up to 256 entries stay distinct.
std::vector<PaletteEntry> Ramp(int entries)
{
    std::vector<PaletteEntry> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back({uint8_t(i * 10), uint8_t(255 - i), uint8_t(i)});
    return palette;
}

// The same name gives the same path on every call, so the tests that write without replacing
// remove an earlier file first.
std::string Temp(const std::string& name)
{
    return (fs::temp_directory_path() / ("pcxhost-png-" + name)).string();
}

struct LayoutCase {
    const char* name;
    // A plain function pointer, filled by lambdas without captures: the page is built when its
    // case runs, and the table itself holds no page.
    Page (*page)();
    int colorType, bitDepth;
    // The count expected in the file, which may exceed what the page brought; 0 where the PNG has
    // no palette.
    size_t paletteEntries;
    std::vector<Bytes> rows;        // as stored in the PNG
};

// In the widened cases each 4-bit level is multiplied by 17, so 15 becomes 255. {0x0F, 0x80} at
// width 3 holds 0, 15 and 8 and is stored as 0, 255, 136; {0xF3} holds 15 and 3 and is stored as
// 255, 51.
const LayoutCase LayoutCases[] = {
    {"mono: 1-bit gray, a set bit stays white",
     [] { return MakePage(ImageMono, 10, 1, {{0xA5, 0xC0}, {0x00, 0x40}}); },
     PNG_COLOR_TYPE_GRAY, 1, 0, {{0xA5, 0xC0}, {0x00, 0x40}}},
    {"gray of 8 bits as it is",
     [] { return MakePage(ImageGray, 3, 8, {{0, 128, 255}}); },
     PNG_COLOR_TYPE_GRAY, 8, 0, {{0, 128, 255}}},
    {"gray of 4 bits widened to 8 (times 17)",
     [] { return MakePage(ImageGray, 3, 4, {{0x0F, 0x80}}); },
     PNG_COLOR_TYPE_GRAY, 8, 0, {{0, 255, 136}}},
    {"RGB as 8-bit RGB",
     [] { return MakePage(ImageRgb, 2, 24, {{1, 2, 3, 4, 5, 6}}); },
     PNG_COLOR_TYPE_RGB, 8, 0, {{1, 2, 3, 4, 5, 6}}},
    {"16 entries, 4-bit pixels: 4-bit indexed, odd width",
     [] { return MakePage(ImagePalette, 3, 4, {{0x1F, 0x20}}, Ramp(16)); },
     PNG_COLOR_TYPE_PALETTE, 4, 16, {{0x1F, 0x20}}},
    {"8 entries, 4-bit pixels: 4-bit indexed with 8 entries",
     [] { return MakePage(ImagePalette, 2, 4, {{0x07}}, Ramp(8)); },
     PNG_COLOR_TYPE_PALETTE, 4, 8, {{0x07}}},
    {"256 entries, 8-bit pixels",
     [] { return MakePage(ImagePalette, 2, 8, {{0, 255}}, Ramp(256)); },
     PNG_COLOR_TYPE_PALETTE, 8, 256, {{0, 255}}},
    {"16 entries, 8-bit pixels using index 40: palette grows to 41, black beyond",
     [] { return MakePage(ImagePalette, 2, 8, {{3, 40}}, Ramp(16)); },
     PNG_COLOR_TYPE_PALETTE, 8, 41, {{3, 40}}},
    {"no colours sent: indices as gray levels",
     [] { return MakePage(ImagePalette, 2, 4, {{0xF3}}); },
     PNG_COLOR_TYPE_GRAY, 8, 0, {{255, 51}}},
};

TEST(WritePagePng, EachKindItsLayout)
{
    for (const LayoutCase& c : LayoutCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Temp("layout.png");
        // All cases share one path and write with replacing off, so a file left by an interrupted
        // run would make the writer refuse.
        std::remove(path.c_str());
        const Page page = c.page();
        std::string error;
        ASSERT_TRUE(WritePagePng(page, path, false, &error)) << error;
        const PngContents png = ReadPng(path);
        ASSERT_TRUE(png.Ok);
        EXPECT_EQ(png.Width, uint32_t(page.Header.ImageWidth));
        EXPECT_EQ(png.ColorType, c.colorType);
        EXPECT_EQ(png.BitDepth, c.bitDepth);
        EXPECT_EQ(png.Palette.size(), c.paletteEntries);
        // True only for the case that uses index 40 with 16 colours; back() is then entry 40, the
        // last of those added.
        if (c.paletteEntries > page.Palette.size()) {
            EXPECT_EQ(png.Palette.back().Red, 0);      // the entries added are black
            EXPECT_EQ(png.Palette.back().Blue, 0);
        }
        // Entry 1 is compared because its red is 10, while entry 0 of the ramp has red 0 and could
        // not be told from a black one.
        if (!page.Palette.empty()) {
            EXPECT_EQ(png.Palette[1].Red, page.Palette[1].Red);
        }
        // Compares the number of rows as well, which covers the height, and whole bytes, so the
        // unused bits at a row's end count too.
        EXPECT_EQ(png.Rows, c.rows);
        std::remove(path.c_str());
    }
}

TEST(WritePagePng, SameBytesEveryTimeAndNoTimeChunk)
{
    // 40 pixels of 24 bits make the 120 bytes of each row.
    const Page page = MakePage(ImageRgb, 40, 24, std::vector<Bytes>(30, Bytes(120, 0x5A)));
    // Two different paths, so a file name finding its way into the output would show up as a
    // difference.
    const std::string a = Temp("a.png"), b = Temp("b.png");
    std::remove(a.c_str());
    std::remove(b.c_str());
    std::string error;
    ASSERT_TRUE(WritePagePng(page, a, false, &error)) << error;
    ASSERT_TRUE(WritePagePng(page, b, false, &error)) << error;
    const Bytes first = FileBytes(a);
    EXPECT_EQ(first, FileBytes(b));
    // Built from iterators, so zero bytes don't end the string. Chunk types stand in a PNG as
    // plain ASCII, which makes a text search enough.
    const std::string text(first.begin(), first.end());
    EXPECT_EQ(text.find("tIME"), std::string::npos);
    EXPECT_EQ(text.find("tEXt"), std::string::npos);
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(WritePagePng, PagesWithoutPngForm)
{
    Page noRows = MakePage(ImageRgb, 2, 24, {{1, 2, 3, 4, 5, 6}});
    // Header, Lines and RowBytes still describe a picture; only the pixels are gone, as for a page
    // whose rows were not kept.
    noRows.Pixels.reset();
    Page oddBits = MakePage(ImageRgb, 2, 8, {{1, 2}});
    std::string error;
    for (const Page* page : {&noRows, &oddBits}) {
        const std::string path = Temp("none.png");
        EXPECT_FALSE(WritePagePng(*page, path, false, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(path));
    }
}

// Outputs: an existing file stays unless replacing is asked; no temporary file survives.
TEST(OutputFile, ReplaceOnlyWhenAsked)
{
    // A directory of its own, emptied first, so that the count of files at the end speaks for this
    // output alone.
    const fs::path dir = fs::temp_directory_path() / "pcxhost-output-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "out.png").string();
    {
        // The unnamed stream is closed at the end of the statement, so the old content is on disk
        // before the writer looks at the path.
        std::ofstream(path) << "old";
    }
    const Page page = MakePage(ImageGray, 1, 8, {{7}});
    std::string error;
    EXPECT_FALSE(WritePagePng(page, path, false, &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    // The refused call must leave the old bytes as they were, not merely report an error.
    EXPECT_EQ(FileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(WritePagePng(page, path, true, &error)) << error;
    EXPECT_TRUE(ReadPng(path).Ok);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);                       // no temporary left beside it
    fs::remove_all(dir);
}

TEST(OutputFile, AbandonedOutputLeavesNothing)
{
    const fs::path dir = fs::temp_directory_path() / "pcxhost-abandon-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    OutputFile output;
    std::string error;
    ASSERT_TRUE(BeginOutput((dir / "x.png").string(), &output, &error)) << error;
    // Gives the output some content first, so abandoning it has to deal with a started file and
    // not just an empty one.
    std::fputs("half a picture", output.File);
    AbandonOutput(&output);
    // Covers both x.png and any temporary name, since nothing at all may be left in the directory.
    EXPECT_TRUE(fs::is_empty(dir));
    // The parent directory does not exist, so beginning the output has to fail with a message.
    EXPECT_FALSE(BeginOutput((dir / "missing" / "x.png").string(), &output, &error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(dir);
}

} // namespace
