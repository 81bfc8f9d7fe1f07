// A page's PNG file: each page kind reaches the PNG layout it is promised (read back with libpng,
// untransformed), the bytes depend on the page alone, pages without a PNG form are refused
// before any file is made, and outputs appear whole or not at all.
#include "output_file.h"
#include "page_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace pcxhost;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A directory of its own under the temporary one (tests of two builds may run at once),
// removed with everything in it at the end of the test.
struct ScratchDir {
    fs::path Path;
    // create_directory returns false when the name is already taken, so the loop draws another
    // number until it has made a directory no one else holds. Other failures throw, so they end
    // the loop instead of repeating it.
    ScratchDir()
    {
        std::random_device random;
        do
            Path = fs::temp_directory_path() / ("pcxhost-page-png-" + std::to_string(random()));
        while (!fs::create_directory(Path));
    }
    // Runs also when a failed ASSERT returns early from the test, since the directory is a local
    // of the test body.
    ~ScratchDir() { fs::remove_all(Path); }
    std::string In(const char* name) const { return (Path / name).string(); }
};

// What a PNG file holds, as stored.
struct PngContents {
    // Set as the last step of ReadPng, so a file that cannot be opened or breaks off anywhere
    // leaves it false.
    bool Ok;
    uint32_t Width, Height;
    int BitDepth, ColorType;
    std::vector<pcxread_color> Palette;
    std::vector<Bytes> Rows;
};

// Asks libpng for no transforms, so rows arrive packed as the file stores them: three 4-bit pixels
// come back as two bytes, not three. Any failure yields an empty result with Ok false.
PngContents ReadPng(const std::string& path)
{
    PngContents out = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this must stand before the first call that
    // reads. The branch then releases both structs and the file.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        // A fresh value instead of out, which is a local changed after setjmp and cannot be relied
        // on after the jump.
        return PngContents{};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.Width = png_get_image_width(png, info);
    out.Height = png_get_image_height(png, info);
    out.BitDepth = png_get_bit_depth(png, info);
    out.ColorType = png_get_color_type(png, info);
    png_colorp colors = nullptr;
    int count = 0;
    // Returns 0 for a file without a palette, which leaves Palette empty. The colours belong to
    // info, so they are copied before the structs are destroyed.
    if (png_get_PLTE(png, info, &colors, &count) != 0)
        for (int i = 0; i < count; ++i)
            out.Palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (uint32_t y = 0; y < out.Height; ++y) {
        Bytes row(rowBytes);
        png_read_row(png, row.data(), nullptr);
        out.Rows.push_back(row);
    }
    // Reads on through the closing chunk, so damage after the last row also counts as a failure.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    out.Ok = true;
    return out;
}

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take every byte as it is, with no whitespace skipped. A file that
    // cannot be opened gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A page as the library describes it, with its rows in the delivered layout.
struct TestPage {
    // Its Palette pointer refers to the vector below. A copy of a TestPage would still point into
    // the original's colours, which is why WritePage sets the pointer again.
    PngPage Shape;
    std::vector<pcxread_color> Palette;
    std::vector<Bytes> Rows;
};

// Lines comes from the number of rows, so an empty list makes a page of no lines. A palette left
// out gives zero entries, the case of a page whose colours were not sent.
TestPage MakePage(pcxread_kind kind, uint32_t width, uint32_t bits, const std::vector<Bytes>& rows,
                  std::vector<pcxread_color> palette = {})
{
    TestPage page = {};
    page.Palette = std::move(palette);
    page.Rows = rows;
    page.Shape.Kind = kind;
    page.Shape.PixelBits = bits;
    page.Shape.Width = width;
    page.Shape.Lines = uint32_t(rows.size());
    page.Shape.Palette = page.Palette.data();
    page.Shape.PaletteEntries = page.Palette.size();
    // Rows of other kinds hold no indices, so the kind is part of the loop condition and
    // HighestIndex stays 0 for them.
    for (size_t y = 0; kind == PCXREAD_KIND_PALETTE && y < rows.size(); ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // In 4-bit rows the even pixel is the high half of the byte. With width 3, the bytes
            // 0x1F 0x20 give 1, 15 and 2, so the highest is 15; the unused low half of the last
            // byte is not looked at.
            const uint32_t index = bits == 8 ? rows[y][x] : (x & 1) ? rows[y][x / 2] & 15u
                                                                    : uint32_t(rows[y][x / 2] >> 4);
            page.Shape.HighestIndex = std::max(page.Shape.HighestIndex, index);
        }
    return page;
}

// The page's rows through BeginPagePng, WritePagePngRow and FinishPagePng; false with the reason.
bool WritePage(TestPage& page, const std::string& path, bool replace, std::string* error)
{
    page.Shape.Palette = page.Palette.data();
    PagePng* png = BeginPagePng(page.Shape, path, PngSettings{}, error);
    if (png == nullptr)
        return false;
    // A row that fails must be followed by AbandonPagePng, as the page is still open then. After
    // FinishPagePng the handle is not used again, whatever the result. The replace flag goes to
    // the finishing call alone, so an existing file is no reason for BeginPagePng to refuse.
    for (const Bytes& row : page.Rows)
        if (!WritePagePngRow(png, row.data(), error)) {
            AbandonPagePng(png);
            return false;
        }
    return FinishPagePng(png, replace, error);
}

// Red wraps at 256, so entry 26 has red 4. Entry 0 is green and entry 1 has red 10, so neither can
// be mistaken for a black filler entry.
std::vector<pcxread_color> Ramp(int entries)
{
    std::vector<pcxread_color> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back({uint8_t(i * 10), uint8_t(255 - i), uint8_t(i)});
    return palette;
}

// The page is a function so that each one is built when its case runs. The colour type, depth,
// palette size and rows are those expected in the file, which may differ from the page's own.
struct LayoutCase {
    const char* name;
    TestPage (*page)();
    int colorType, bitDepth;
    size_t paletteEntries;
    std::vector<Bytes> rows;        // as stored in the PNG
};

// Packed pixels are read from the high bits down. The 4-bit gray bytes 0x0F 0x80 at width 3 are
// levels 0, 15 and 8, which times 17 give 0, 255 and 136; the indices 15 and 3 of 0xF3 become 255
// and 51 the same way. Index 40 needs entries 0 to 40, hence 41. Unused low bits in a row's last
// byte are kept zero in these rows.
const LayoutCase LayoutCases[] = {
    {"mono: 1-bit gray, a set bit stays white",
     [] { return MakePage(PCXREAD_KIND_MONO, 10, 1, {{0xA5, 0xC0}, {0x00, 0x40}}); },
     PNG_COLOR_TYPE_GRAY, 1, 0, {{0xA5, 0xC0}, {0x00, 0x40}}},
    {"gray of 8 bits as it is",
     [] { return MakePage(PCXREAD_KIND_GRAY, 3, 8, {{0, 128, 255}}); },
     PNG_COLOR_TYPE_GRAY, 8, 0, {{0, 128, 255}}},
    {"gray of 4 bits widened to 8 (times 17)",
     [] { return MakePage(PCXREAD_KIND_GRAY, 3, 4, {{0x0F, 0x80}}); },
     PNG_COLOR_TYPE_GRAY, 8, 0, {{0, 255, 136}}},
    {"RGB as 8-bit RGB",
     [] { return MakePage(PCXREAD_KIND_RGB, 2, 24, {{1, 2, 3, 4, 5, 6}}); },
     PNG_COLOR_TYPE_RGB, 8, 0, {{1, 2, 3, 4, 5, 6}}},
    {"RGBA as 8-bit RGB with alpha",
     [] { return MakePage(PCXREAD_KIND_RGBA, 1, 32, {{1, 2, 3, 4}}); },
     PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, {{1, 2, 3, 4}}},
    {"16 entries, 4-bit pixels: 4-bit indexed, odd width",
     [] { return MakePage(PCXREAD_KIND_PALETTE, 3, 4, {{0x1F, 0x20}}, Ramp(16)); },
     PNG_COLOR_TYPE_PALETTE, 4, 16, {{0x1F, 0x20}}},
    {"8 entries, 4-bit pixels: 4-bit indexed with 8 entries",
     [] { return MakePage(PCXREAD_KIND_PALETTE, 2, 4, {{0x07}}, Ramp(8)); },
     PNG_COLOR_TYPE_PALETTE, 4, 8, {{0x07}}},
    {"256 entries, 8-bit pixels",
     [] { return MakePage(PCXREAD_KIND_PALETTE, 2, 8, {{0, 255}}, Ramp(256)); },
     PNG_COLOR_TYPE_PALETTE, 8, 256, {{0, 255}}},
    {"16 entries, 8-bit pixels using index 40: palette grows to 41, black beyond",
     [] { return MakePage(PCXREAD_KIND_PALETTE, 2, 8, {{3, 40}}, Ramp(16)); },
     PNG_COLOR_TYPE_PALETTE, 8, 41, {{3, 40}}},
    {"no colours sent: indices as gray levels",
     [] { return MakePage(PCXREAD_KIND_PALETTE, 2, 4, {{0xF3}}); },
     PNG_COLOR_TYPE_GRAY, 8, 0, {{255, 51}}},
};

TEST(PagePng, EachKindItsLayout)
{
    const ScratchDir dir;
    for (const LayoutCase& c : LayoutCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.In("layout.png");
        // All cases share one file name and write without replacing, so the file of the case
        // before must go first.
        std::remove(path.c_str());
        TestPage page = c.page();
        std::string error;
        ASSERT_TRUE(WritePage(page, path, false, &error)) << error;
        const PngContents png = ReadPng(path);
        ASSERT_TRUE(png.Ok);
        EXPECT_EQ(png.Width, page.Shape.Width);
        EXPECT_EQ(png.ColorType, c.colorType);
        EXPECT_EQ(png.BitDepth, c.bitDepth);
        EXPECT_EQ(png.Palette.size(), c.paletteEntries);
        // True where the encoder had to add entries: 16 colours given, 41 stored. The last one,
        // entry 40, is then an added one.
        if (c.paletteEntries > page.Palette.size()) {
            EXPECT_EQ(png.Palette.back().red, 0);      // the entries added are black
            EXPECT_EQ(png.Palette.back().blue, 0);
        }
        if (!page.Palette.empty()) {
            EXPECT_EQ(png.Palette[1].red, page.Palette[1].red);
        }
        // Whole bytes are compared without masking the padding, which works because the rows in
        // the table have zeros there.
        EXPECT_EQ(png.Rows, c.rows);
    }
}

TEST(PagePng, SameBytesEveryTimeAndNoTimeChunk)
{
    const ScratchDir dir;
    // 40 pixels of 3 bytes make the 120 bytes of each of the 30 rows.
    TestPage page = MakePage(PCXREAD_KIND_RGB, 40, 24, std::vector<Bytes>(30, Bytes(120, 0x5A)));
    const std::string a = dir.In("a.png"), b = dir.In("b.png");
    std::string error;
    ASSERT_TRUE(WritePage(page, a, false, &error)) << error;
    ASSERT_TRUE(WritePage(page, b, false, &error)) << error;
    const Bytes first = FileBytes(a);
    EXPECT_EQ(first, FileBytes(b));
    // Built from a range, so the zero bytes in the file do not end the string and the search
    // covers all of it.
    const std::string text(first.begin(), first.end());
    EXPECT_EQ(text.find("tIME"), std::string::npos);
    EXPECT_EQ(text.find("tEXt"), std::string::npos);
}

TEST(PagePng, PagesWithoutPngForm)
{
    const ScratchDir dir;
    TestPage noRows = MakePage(PCXREAD_KIND_RGB, 2, 24, {});
    // One row of no bytes, so the page has a line and it is the zero width that must be refused.
    TestPage noWidth = MakePage(PCXREAD_KIND_RGB, 0, 24, {{}});
    TestPage oddBits = MakePage(PCXREAD_KIND_RGB, 2, 8, {{1, 2}});
    for (TestPage* page : {&noRows, &noWidth, &oddBits}) {
        const std::string path = dir.In("none.png");
        std::string error;
        EXPECT_FALSE(WritePage(*page, path, false, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(path));
        // Holds for each page in turn because the one before left nothing behind.
        EXPECT_TRUE(fs::is_empty(dir.Path));           // no temporary either
    }
    std::vector<PngRgb> colors;
    PngImage image;
    std::string error;
    // Asks the layout choice directly, with no file involved, to check the exact wording of the
    // reason.
    EXPECT_FALSE(ChoosePngLayout(oddBits.Shape, &colors, &image, &error));
    EXPECT_EQ(error, "rgb pages of 8-bit pixels have no PNG form here");
}

// The pass for the highest index: only where a 4- or 8-bit palette is shorter than its depth
// holds, and without a shift past the width of its type for any depth a header may claim.
TEST(PagePng, HighestIndexPassOnlyForShortPalettes)
{
    // A depth of 8 bits holds 256 entries and one of 4 bits holds 16, so 16 and 8 entries are
    // short there. The 436 is 109 bits times 4 planes, far beyond any integer's width.
    const struct {
        const char* name;
        pcxread_kind kind;
        uint32_t bits;
        size_t entries;
        bool needed;
    } cases[] = {
        {"16 of 256 entries", PCXREAD_KIND_PALETTE, 8, 16, true},
        {"all 256 entries", PCXREAD_KIND_PALETTE, 8, 256, false},
        {"8 of 16 entries", PCXREAD_KIND_PALETTE, 4, 8, true},
        {"all 16 entries", PCXREAD_KIND_PALETTE, 4, 16, false},
        {"no colours: gray levels", PCXREAD_KIND_PALETTE, 8, 0, false},
        {"gray", PCXREAD_KIND_GRAY, 8, 0, false},
        {"109 bits in 4 planes: no PNG form", PCXREAD_KIND_PALETTE, 436, 16, false},
        {"64-bit pixels", PCXREAD_KIND_PALETTE, 64, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The palette pointer stays null here, so the answer has to come from the kind, depth and
        // entry count.
        PngPage page = {};
        page.Kind = c.kind;
        page.PixelBits = c.bits;
        page.PaletteEntries = c.entries;
        EXPECT_EQ(NeedsHighestIndex(page), c.needed);
    }
}

// Outputs: an existing file stays unless replacing is asked; no temporary file survives.
TEST(OutputFile, ReplaceOnlyWhenAsked)
{
    const ScratchDir dir;
    const std::string path = dir.In("out.png");
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before WritePage runs.
        std::ofstream(path) << "old";
    }
    TestPage page = MakePage(PCXREAD_KIND_GRAY, 1, 8, {{7}});
    std::string error;
    // The refusal can come no earlier than FinishPagePng, after the row was written, so this also
    // exercises the cleanup of a complete but unwanted output.
    EXPECT_FALSE(WritePage(page, path, false, &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(FileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(WritePage(page, path, true, &error)) << error;
    EXPECT_TRUE(ReadPng(path).Ok);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path))
        files += entry.is_regular_file() ? 1 : 0;
    // Two calls wrote here, one refused and one accepted, and the single file left is out.png
    // itself.
    EXPECT_EQ(files, 1u);                       // no temporary left beside it
}

TEST(OutputFile, AbandonedOutputLeavesNothing)
{
    const ScratchDir dir;
    OutputFile output;
    std::string error;
    ASSERT_TRUE(BeginOutput(dir.In("x.png"), &output, &error)) << error;
    std::fputs("half a picture", output.File);
    AbandonOutput(&output);
    // Covers both names: neither x.png nor the file being written may remain.
    EXPECT_TRUE(fs::is_empty(dir.Path));
    // The parent directory does not exist, and BeginOutput must report that instead of creating
    // it.
    EXPECT_FALSE(BeginOutput((dir.Path / "missing" / "x.png").string(), &output, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
