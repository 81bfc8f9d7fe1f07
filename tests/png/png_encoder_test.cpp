// The PNG encoder checked by an independent decoder: every file it writes is read back by libpng
// row by row without transforms and compared byte for byte with the rows handed in, with the
// header and palette, for every layout at every level, on pages of one pixel, one row, one
// column, odd widths and pages cut into many compressed pieces. Also: the bytes do not depend on
// the thread count, missing rows come out as zeros, and a layout PNG lacks is refused.
#include "png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace pcxhost;
using Bytes = std::vector<uint8_t>;

struct Layout {
    const char* Name;
    PngColor Color;
    int BitDepth;
    int PaletteEntries;
};
const Layout Layouts[] = {
    {"gray1", PngColor::Gray, 1, 0},       {"gray4", PngColor::Gray, 4, 0},
    {"gray8", PngColor::Gray, 8, 0},       {"palette1", PngColor::Palette, 1, 2},
    {"palette4", PngColor::Palette, 4, 16}, {"palette8", PngColor::Palette, 8, 256},
    {"palette8 of 3", PngColor::Palette, 8, 3}, {"rgb", PngColor::Rgb, 8, 0},
    {"rgba", PngColor::Rgba, 8, 0},
};

struct Size {
    const char* Name;
    uint32_t Width, Height;
    size_t GroupBytes;              // 0: the encoder's own
};
const Size Sizes[] = {
    {"one pixel", 1, 1, 0},
    {"one row", 301, 1, 0},
    {"one column", 1, 67, 0},
    {"odd width", 13, 9, 0},
    {"a piece per row", 29, 11, 1},             // every group a single row
    {"many pieces", 203, 97, 1500},             // groups of a few rows, a partial one last
    {"one column in pieces", 1, 40, 7},
};

const struct {
    const char* Name;
    PngLevel Level;
} Levels[] = {{"default", PngLevel::Default}, {"fastest", PngLevel::Fastest}, {"best", PngLevel::Best}};

size_t RowBytesOf(const Layout& layout, uint32_t width)
{
    const size_t bits = layout.Color == PngColor::Rgb ? 24 : layout.Color == PngColor::Rgba ? 32
                                                                                        : size_t(layout.BitDepth);
    return (size_t(width) * bits + 7) / 8;
}

// Rows with smooth areas, runs, noise and every value, so that each filter and the
// compressor's matches are exercised; palette indices stay below the palette's size.
std::vector<Bytes> MakeRows(const Layout& layout, uint32_t width, uint32_t height)
{
    const size_t rowBytes = RowBytesOf(layout, width);
    std::vector<Bytes> rows(height, Bytes(rowBytes));
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < rowBytes; ++i) {
            noise = noise * 1103515245u + 12345u;
            const uint8_t smooth = uint8_t(i * 3 + y * 5 + ((i * y) >> 4));
            const uint8_t value = (y / 4) % 3 == 0 ? uint8_t(noise >> 24)
                                  : (i / 16) % 2 == 0 ? smooth : uint8_t(0x5A);
            rows[y][i] = value;
        }
    if (layout.Color == PngColor::Palette && layout.PaletteEntries < (1 << layout.BitDepth))
        for (Bytes& row : rows)
            for (uint8_t& index : row)
                index = uint8_t(index % layout.PaletteEntries);
    return rows;
}

struct Decoded {
    bool Ok;
    std::string Error;
    uint32_t Width, Height;
    int BitDepth, ColorType;
    std::vector<png_color> Palette;
    std::vector<Bytes> Rows;
};

void OnError(png_structp png, png_const_charp message)
{
    static_cast<Decoded*>(png_get_error_ptr(png))->Error = message;
    std::longjmp(png_jmpbuf(png), 1);
}

struct MemoryReader {
    const Bytes* Data;
    size_t At;
};

void ReadFromMemory(png_structp png, png_bytep into, png_size_t count)
{
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->At + count > reader->Data->size())
        png_error(png, "read past the end");
    std::memcpy(into, reader->Data->data() + reader->At, count);
    reader->At += count;
}

// libpng reads the file as stored: no expansion, packing or stripping.
void DecodeInto(const Bytes& file, Decoded* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, out, OnError, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader = {&file, 0};
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        out->Ok = false;
        return;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    out->Width = png_get_image_width(png, info);
    out->Height = png_get_image_height(png, info);
    out->BitDepth = png_get_bit_depth(png, info);
    out->ColorType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0)
        out->Palette.assign(palette, palette + entries);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out->Rows.assign(out->Height, Bytes(rowBytes));
    for (Bytes& row : out->Rows)
        png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out->Ok = true;
}

Decoded Decode(const Bytes& file)
{
    Decoded decoded = {};
    DecodeInto(file, &decoded);
    return decoded;
}

// A file to write into and read back, removed when closed with CloseScratch. Named (after the
// test, as CTest runs tests side by side), since Windows' tmpfile() writes into the drive's
// root, where a user may not.
struct Scratch {
    std::FILE* File;
    std::string Path;
};

Scratch OpenScratch()
{
    static int serial = 0;
    // A token of this run too: the same test of another build or worktree may run at once.
    static const std::string run = std::to_string(std::random_device{}());
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pcxhost-png-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                               "-" + run + "-" + std::to_string(serial++) + ".png")).string();
    return {std::fopen(path.c_str(), "w+b"), path};
}

void CloseScratch(const Scratch& scratch)
{
    if (scratch.File != nullptr)
        std::fclose(scratch.File);
    std::remove(scratch.Path.c_str());
}

Bytes ReadAll(std::FILE* file)
{
    Bytes bytes;
    std::rewind(file);
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

std::vector<PngRgb> MakePalette(int entries)
{
    std::vector<PngRgb> colors(size_t(entries > 0 ? entries : 1));
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    return colors;
}

// Encodes rows (the first rowsGiven of them; the rest are left to FinishPng) and returns the file.
Bytes Encode(const Layout& layout, uint32_t width, const std::vector<Bytes>& rows,
             const PngSettings& settings, size_t rowsGiven)
{
    const std::vector<PngRgb> colors = MakePalette(layout.PaletteEntries);
    const PngImage image = {width, uint32_t(rows.size()), layout.Color, layout.BitDepth,
                            colors.data(), layout.PaletteEntries};
    const Scratch scratch = OpenScratch();
    EXPECT_NE(scratch.File, nullptr);
    std::string error;
    PngEncoder* encoder = scratch.File != nullptr ? BeginPng(scratch.File, image, settings, &error) : nullptr;
    EXPECT_NE(encoder, nullptr) << error;
    if (encoder == nullptr) {
        CloseScratch(scratch);
        return {};
    }
    for (size_t y = 0; y < rowsGiven; ++y)
        EXPECT_TRUE(WritePngRow(encoder, rows[y].data(), &error)) << error;
    EXPECT_TRUE(FinishPng(encoder, &error)) << error;
    Bytes bytes = ReadAll(scratch.File);
    CloseScratch(scratch);
    return bytes;
}

const int ColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB,
                          PNG_COLOR_TYPE_RGB_ALPHA};

void ExpectDecodesTo(const Bytes& file, const Layout& layout, uint32_t width,
                     const std::vector<Bytes>& rows)
{
    const Decoded decoded = Decode(file);
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_EQ(decoded.Width, width);
    EXPECT_EQ(decoded.Height, rows.size());
    EXPECT_EQ(decoded.BitDepth, layout.BitDepth);
    EXPECT_EQ(decoded.ColorType, ColorTypes[int(layout.Color)]);
    if (layout.Color == PngColor::Palette) {
        const std::vector<PngRgb> colors = MakePalette(layout.PaletteEntries);
        ASSERT_EQ(decoded.Palette.size(), colors.size());
        for (size_t i = 0; i < colors.size(); ++i)
            EXPECT_TRUE(decoded.Palette[i].red == colors[i].Red &&
                        decoded.Palette[i].green == colors[i].Green &&
                        decoded.Palette[i].blue == colors[i].Blue) << "entry " << i;
    }
    // Bits past the last pixel of a row are PNG's padding, which readers need not keep.
    const size_t usedBits = size_t(width) * size_t(layout.BitDepth) % 8;
    const uint8_t lastMask = layout.BitDepth < 8 && usedBits != 0 ? uint8_t(0xFF00 >> usedBits) : 0xFF;
    for (size_t y = 0; y < rows.size() && y < decoded.Rows.size(); ++y) {
        Bytes got = decoded.Rows[y], want = rows[y];
        ASSERT_EQ(got.size(), want.size()) << "row " << y;
        got.back() &= lastMask;
        want.back() &= lastMask;
        ASSERT_EQ(got, want) << "row " << y;
    }
}

TEST(PngEncoder, EveryLayoutLevelAndSizeDecodesToTheRows)
{
    for (const Layout& layout : Layouts)
        for (const Size& size : Sizes)
            for (const auto& level : Levels) {
                SCOPED_TRACE(std::string(layout.Name) + ", " + size.Name + ", " + level.Name);
                const std::vector<Bytes> rows = MakeRows(layout, size.Width, size.Height);
                const PngSettings settings = {level.Level, 3, size.GroupBytes};
                ExpectDecodesTo(Encode(layout, size.Width, rows, settings, rows.size()), layout,
                                size.Width, rows);
            }
}

// A page of several default-sized pieces, as real pages are cut.
TEST(PngEncoder, LargePageInDefaultPieces)
{
    const Layout rgb = {"rgb", PngColor::Rgb, 8, 0};
    const Layout palette = {"palette8", PngColor::Palette, 8, 256};
    for (const Layout* layout : {&rgb, &palette}) {
        SCOPED_TRACE(layout->Name);
        const std::vector<Bytes> rows = MakeRows(*layout, 1100, 1000);
        for (const PngLevel level : {PngLevel::Default, PngLevel::Fastest})
            ExpectDecodesTo(Encode(*layout, 1100, rows, {level, 4, 0}, rows.size()), *layout,
                            1100, rows);
    }
}

// Noise that no compressor shrinks comes out in stored blocks, which end on a byte boundary:
// the joins must hold there too.
TEST(PngEncoder, IncompressiblePiecesJoin)
{
    const Layout rgb = {"rgb", PngColor::Rgb, 8, 0};
    const Layout palette = {"palette8", PngColor::Palette, 8, 256};    // libdeflate at every level
    for (const Layout* layout : {&rgb, &palette}) {
        std::vector<Bytes> rows(90, Bytes(RowBytesOf(*layout, 211)));
        uint32_t noise = 99;
        for (Bytes& row : rows)
            for (uint8_t& byte : row) {
                noise = noise * 1664525u + 1013904223u;
                byte = uint8_t(noise >> 24);
            }
        for (const auto& level : Levels) {
            SCOPED_TRACE(std::string(layout->Name) + ", " + level.Name);
            ExpectDecodesTo(Encode(*layout, 211, rows, {level.Level, 2, 5000}, rows.size()), *layout,
                            211, rows);
        }
    }
}

TEST(PngEncoder, BytesDoNotDependOnThreads)
{
    const Layout rgb = {"rgb", PngColor::Rgb, 8, 0};
    const std::vector<Bytes> rows = MakeRows(rgb, 150, 120);
    for (const auto& level : Levels) {
        SCOPED_TRACE(level.Name);
        const Bytes alone = Encode(rgb, 150, rows, {level.Level, 0, 2000}, rows.size());
        for (int threads : {1, 2, 7})
            EXPECT_EQ(Encode(rgb, 150, rows, {level.Level, threads, 2000}, rows.size()), alone)
                << threads << " threads";
    }
}

// The bytes of a page cut into many pieces, at each level, for both compressors: the same on
// every platform and build, so a Windows file equals the Linux one. A change of the levels'
// methods (or of the libraries' releases) changes these sums on purpose: update them then.
TEST(PngEncoder, BytesAreTheSameEverywhere)
{
    const Layout rgb = {"rgb", PngColor::Rgb, 8, 0};
    const Layout palette = {"palette4", PngColor::Palette, 4, 16};
    const struct {
        const Layout* Of;
        PngLevel Level;
        uint32_t Crc;
    } cases[] = {
        {&rgb, PngLevel::Default, 0xa293fb13},     {&rgb, PngLevel::Fastest, 0xdfa802f4},
        {&rgb, PngLevel::Best, 0x619504db},        {&palette, PngLevel::Default, 0x3aaca2f6},
        {&palette, PngLevel::Fastest, 0x82fa4f86}, {&palette, PngLevel::Best, 0x1fc69099},
    };
    for (const auto& c : cases) {
        const std::vector<Bytes> rows = MakeRows(*c.Of, 300, 200);
        const Bytes file = Encode(*c.Of, 300, rows, {c.Level, 3, 20000}, rows.size());
        const uint32_t crc = uint32_t(crc32(0, file.data(), uInt(file.size())));
        EXPECT_EQ(crc, c.Crc) << c.Of->Name << " at level " << int(c.Level) << ": 0x" << std::hex << crc;
    }
}

TEST(PngEncoder, MissingRowsAreZeros)
{
    const Layout gray = {"gray8", PngColor::Gray, 8, 0};
    std::vector<Bytes> rows = MakeRows(gray, 40, 30);
    for (const size_t given : {size_t(0), size_t(17)}) {
        SCOPED_TRACE(given);
        std::vector<Bytes> expected = rows;
        for (size_t y = given; y < expected.size(); ++y)
            expected[y].assign(expected[y].size(), 0);
        ExpectDecodesTo(Encode(gray, 40, rows, {PngLevel::Default, 2, 300}, given), gray, 40,
                        expected);
    }
}

TEST(PngEncoder, RefusesLayoutsPngLacks)
{
    const PngRgb colors[2] = {};
    const struct {
        const char* Name;
        PngImage Image;
    } cases[] = {
        {"no width", {0, 5, PngColor::Gray, 8, nullptr, 0}},
        {"no height", {5, 0, PngColor::Rgb, 8, nullptr, 0}},
        {"gray of 3 bits", {5, 5, PngColor::Gray, 3, nullptr, 0}},
        {"rgb of 4 bits", {5, 5, PngColor::Rgb, 4, nullptr, 0}},
        {"palette without colours", {5, 5, PngColor::Palette, 8, nullptr, 0}},
        {"more colours than 1 bit holds", {5, 5, PngColor::Palette, 1, colors, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Scratch scratch = OpenScratch();
        std::string error;
        EXPECT_EQ(BeginPng(scratch.File, c.Image, {PngLevel::Default, 1, 0}, &error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadAll(scratch.File).size(), 0u);    // nothing written for a refused layout
        CloseScratch(scratch);
    }
}

#if !defined(_WIN32)
// A full disk shows only when the buffered bytes are flushed: FinishPng must say so.
TEST(PngEncoder, WriteFailureIsReported)
{
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    const Layout gray = {"gray8", PngColor::Gray, 8, 0};
    const std::vector<Bytes> rows = MakeRows(gray, 64, 64);
    const PngImage image = {64, 64, PngColor::Gray, 8, nullptr, 0};
    std::string error;
    PngEncoder* encoder = BeginPng(full, image, {PngLevel::Default, 1, 0}, &error);
    bool ok = encoder != nullptr;
    for (size_t y = 0; ok && y < rows.size(); ++y)
        ok = WritePngRow(encoder, rows[y].data(), &error);
    if (encoder != nullptr && ok)
        ok = FinishPng(encoder, &error);
    else
        AbandonPng(encoder);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    std::fclose(full);
}
#endif

} // namespace
