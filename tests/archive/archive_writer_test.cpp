// The TIFF and PDF writers on pages of every kind: what libtiff and qpdf read back from their
// files is the rows that went in, with the tags, filters, sizes and page order asked for.
#include "pdf_writer.h"
#include "tiff_writer.h"

// Has to stand before the first qpdf header, which reads it: level 4 leaves out the old
// PointerHolder, so stream data comes as the std::shared_ptr that StreamBytes and RawStreamBytes
// hold.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace pcxhost;
using Bytes = std::vector<uint8_t>;

namespace {

// Fills all 256 palette entries whatever paletteEntries says, so that a writer running past the
// count puts a wrong colour in its file instead of a harmless zero.
ArchivePage PageOf(pcxread_kind kind, uint32_t bits, uint32_t width, uint32_t height,
                   uint32_t paletteEntries = 0)
{
    ArchivePage page = {};
    page.Width = width;
    page.Height = height;
    page.Kind = kind;
    page.Bits = bits;
    page.PaletteEntries = paletteEntries;
    // The values wrap modulo 256: entry 1 is (7, 254, 3), entry 3 is (21, 252, 9) and entry 255 is
    // (249, 0, 253).
    for (uint32_t i = 0; i < 256; ++i)
        page.Palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)};
    // The two axes differ, so a writer that swapped them would not read back right.
    page.Dpi = {204, 196, true};
    return page;
}

// Bits rounded up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, 7 pixels of 4
// bits take (28 + 7) / 8 = 4. The cast makes the product a size_t before it can overflow 32 bits.
size_t RowBytes(const ArchivePage& page) { return (size_t(page.Width) * page.Bits + 7) / 8; }

// Rows with edges, runs and noise, the padding bits of the last byte zero; seed varies pages.
std::vector<Bytes> RowsOf(const ArchivePage& page, uint32_t seed)
{
    std::vector<Bytes> rows(page.Height, Bytes(RowBytes(page), 0));
    // Unsigned arithmetic wraps by definition, so a seed gives the same rows on every machine and
    // run. The added 1 keeps seed 0, which SourceOfEveryKind uses, from starting at zero.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < page.Height; ++y) {
        for (size_t i = 0; i < rows[y].size(); ++i) {
            state = state * 1103515245u + 12345u;
            // Taken from the middle of the state, since the low bits of such a generator repeat
            // after short periods.
            const uint8_t noise = uint8_t(state >> 16);
            // One byte in five is noise, its column moving left by one every three rows (columns
            // 0, 5, 10 in row 0, then 4, 9 in row 3). The others come in groups of four equal
            // bytes, from i / 4.
            rows[y][i] = (y / 3 + i) % 5 == 0 ? noise : uint8_t(y * 3 + i / 4);
        }
        // For 13 pixels of 1 bit, 16 - 13 = 3 bits are left over and the mask is 0xF8; for 7
        // pixels of 4 bits it is 4 bits and 0xF0. The tests compare whole bytes, so these bits
        // need a fixed value.
        const uint32_t padBits = uint32_t(rows[y].size() * 8 - size_t(page.Width) * page.Bits);
        if (padBits > 0)
            rows[y].back() &= uint8_t(0xFF << padBits);
    }
    return rows;
}

// Takes one page through begin, rows and finish. The rows may be fewer than page.Height, which the
// thread test uses; a refused row is recorded as a test failure and the page is still finished.
TiffEncodedPage EncodeTiff(const ArchivePage& page, TiffCompression compression,
                           const std::vector<Bytes>& rows, int threads = 1)
{
    std::string error;
    TiffPageEncoder* encoder = BeginTiffPage(page, compression, &error, threads);
    EXPECT_NE(encoder, nullptr) << error;
    TiffEncodedPage encoded;
    // The ASSERT macros work only in functions returning void, so the null encoder is caught here
    // by hand and an empty page goes back to the caller.
    if (encoder == nullptr)
        return encoded;
    for (const Bytes& row : rows)
        EXPECT_TRUE(WriteTiffRow(encoder, row.data(), &error)) << error;
    EXPECT_TRUE(FinishTiffPage(encoder, &encoded, &error)) << error;
    return encoded;
}

// Gives a path under a unique name, with nothing left at the name mkstemp reserved. The tests
// remove the file they write there themselves.
std::string TempPath(const char* extension)
{
    // mkstemp writes over the six X's in place, so this must be a local array and not a pointer to
    // a literal.
    char name[] = "/tmp/pcxhost-archive-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    std::filesystem::remove(name);
    return std::string(name) + extension;
}

// One page shape and the compression asked for, with the tags libtiff must then report. Default is
// a request and not a tag: the cases expect it to become G4 for mono and deflate for the other
// kinds.
struct TiffCase {
    const char* name;
    ArchivePage page;
    TiffCompression asked;
    uint16_t compressionTag;        // what the IFD says
    // For mono pages this follows the compression: 0 means white under G4, and black under deflate
    // or none.
    uint16_t photometric;
    uint16_t predictor;             // 1: none
};

} // namespace

TEST(TiffWriter, PagesReadBackAsWritten)
{
    // Widths such as 13 and 7 leave padding bits, while 64 leaves none. The horizontal predictor
    // is expected where samples are 8-bit gray or colour and the compression is LZW or deflate,
    // and not for palette indices, 4-bit gray or mono.
    const TiffCase cases[] = {
        {"mono, default G4", PageOf(PCXREAD_KIND_MONO, 1, 13, 9), TiffCompression::Default,
         COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1},
        {"mono, deflate", PageOf(PCXREAD_KIND_MONO, 1, 13, 9), TiffCompression::Deflate,
         COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 1},
        {"mono, none", PageOf(PCXREAD_KIND_MONO, 1, 64, 3), TiffCompression::None,
         COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1},
        {"gray 4, default deflate", PageOf(PCXREAD_KIND_GRAY, 4, 7, 5), TiffCompression::Default,
         COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 1},
        {"gray 8, lzw", PageOf(PCXREAD_KIND_GRAY, 8, 31, 6), TiffCompression::Lzw,
         COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, PREDICTOR_HORIZONTAL},
        {"palette 4 of 3 entries", PageOf(PCXREAD_KIND_PALETTE, 4, 9, 4, 3),
         TiffCompression::Default, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_PALETTE, 1},
        {"palette 8", PageOf(PCXREAD_KIND_PALETTE, 8, 17, 4, 256), TiffCompression::None,
         COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 1},
        {"RGB in several strips", PageOf(PCXREAD_KIND_RGB, 24, 1000, 200),
         TiffCompression::Default, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL},
        {"RGBA, lzw", PageOf(PCXREAD_KIND_RGBA, 32, 10, 3), TiffCompression::Lzw, COMPRESSION_LZW,
         PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL},
    };
    for (const TiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two pages: the same shape, other rows, and the second at another resolution.
        ArchivePage second = c.page;
        // Differs from the first page's 204 x 196, so a resolution carried over from one page to
        // the next is noticed.
        second.Dpi = {300, 150, true};
        const std::vector<Bytes> rows[2] = {RowsOf(c.page, 1), RowsOf(second, 2)};
        const std::string path = TempPath(".tif");
        std::string error;
        // The false asks for a classic TIFF; the BigTIFF test below passes true.
        TiffDocument* document = BeginTiff(path, false, &error);
        ASSERT_NE(document, nullptr) << error;
        for (uint32_t n = 0; n < 2; ++n) {
            const TiffEncodedPage encoded = EncodeTiff(n == 0 ? c.page : second, c.asked, rows[n]);
            // Page numbers are given from 1 here, but the PageNumber tag read back below counts
            // from 0: page n + 1 is stored as n, beside the total of 2.
            ASSERT_TRUE(AppendTiffPage(document, encoded, n + 1, 2, &error)) << error;
        }
        ASSERT_TRUE(FinishTiff(document, &error)) << error;

        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(tiff), 2);
        for (uint32_t n = 0; n < 2; ++n) {
            SCOPED_TRACE("page " + std::to_string(n + 1));
            ASSERT_TRUE(TIFFSetDirectory(tiff, uint16_t(n)));
            // TIFFGetField leaves its arguments alone when a tag is absent, so predictor starts at
            // 1, the value that means none. The other values start at 0, and a missing tag then
            // fails its comparison.
            uint16_t compression = 0, photometric = 0, predictor = 1, page = 0, pages = 0;
            float x = 0, y = 0;
            TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor);
            TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &page, &pages);
            TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
            TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y);
            EXPECT_EQ(compression, c.compressionTag);
            EXPECT_EQ(photometric, c.photometric);
            EXPECT_EQ(predictor, c.predictor);
            EXPECT_EQ(page, n);
            EXPECT_EQ(pages, 2);
            EXPECT_FLOAT_EQ(x, n == 0 ? 204 : 300);
            EXPECT_FLOAT_EQ(y, n == 0 ? 196 : 150);
            if (c.page.Kind == PCXREAD_KIND_PALETTE) {
                uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
                // libtiff hands out pointers into its own memory for the colour map; they are not
                // freed here and hold only while this directory is current.
                ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue));
                // TIFF colour maps are 16-bit, and 257 spreads a byte over the full range: red 7
                // becomes 1799 (0x0707), and 255 would become 65535.
                EXPECT_EQ(red[1], c.page.Palette[1].red * 257);
                EXPECT_EQ(blue[2], c.page.Palette[2].blue * 257);
                // The 4-bit map has 16 colours but the page only 3. PageOf put green 252 in entry
                // 3, so reading 0 there proves that the writer stopped at PaletteEntries.
                if (c.page.PaletteEntries < 4) {
                    EXPECT_EQ(green[3], 0);     // past the palette: black
                }
            }
            Bytes row(size_t(TIFFScanlineSize(tiff)));
            ASSERT_EQ(row.size(), RowBytes(c.page));
            // Rows are read from the top down because libtiff decodes a compressed strip in
            // sequence.
            for (uint32_t r = 0; r < c.page.Height; ++r) {
                ASSERT_EQ(TIFFReadScanline(tiff, row.data(), r, 0), 1);
                // A copy, since the G4 branch below inverts it and rows[n] has to stay as it was
                // written.
                Bytes expected = rows[n][r];
                if (photometric == PHOTOMETRIC_MINISWHITE) {
                    // 0 is white there: the bits are inverted, the padding bits are not pixels.
                    for (uint8_t& byte : expected)
                        byte = uint8_t(~byte);
                    // The padding is the low bits of the last byte: for 13 pixels, 13 % 8 = 5 and
                    // 0xFF >> 5 = 0x07. A width that is a multiple of 8 gives 0xFF, which would
                    // mask eight real pixels, hence the check that follows.
                    const uint8_t padding = uint8_t(0xFF >> (c.page.Width % 8));
                    if (padding != 0xFF) {
                        // Setting the same bits on both sides takes them out of the comparison,
                        // whatever the decoder left in them.
                        row.back() |= padding;
                        expected.back() |= padding;
                    }
                }
                ASSERT_EQ(row, expected) << "row " << r;
            }
        }
        TIFFClose(tiff);
        std::filesystem::remove(path);
    }
}

namespace {

// Mostly white 1-bit rows (1 is white) with a few black runs, as a fax page is; seed varies them.
std::vector<Bytes> SparseRowsOf(const ArchivePage& page, uint32_t seed)
{
    // Here padding bits start as 1, unlike in RowsOf. The pages that use these rows are 1728 and
    // 64 pixels wide, both multiples of 8, so they have none.
    std::vector<Bytes> rows(page.Height, Bytes(RowBytes(page), 0xFF));
    uint32_t state = seed * 2654435761u + 7;
    for (uint32_t y = 0; y < page.Height; ++y) {
        for (int run = 0; run < 6; ++run) {
            state = state * 1103515245u + 12345u;
            // Start and length come from one state value: the start can be any column, and the
            // length is 1 to 40 from the top byte.
            const uint32_t from = (state >> 8) % page.Width;
            const uint32_t length = 1 + (state >> 24) % 40;
            // A run stops at the right edge, and runs may overlap, so a row can show fewer than
            // six. Pixel x is bit 0x80 >> (x % 8) of byte x / 8: pixel 10 clears 0x20 in byte 1.
            for (uint32_t x = from; x < from + length && x < page.Width; ++x)
                rows[y][x / 8] &= uint8_t(~(0x80 >> (x % 8)));
        }
    }
    return rows;
}

} // namespace

// Strips compressed on several threads are the strips one thread makes, in their order, also
// when the rows stop early (the rest zeros) and the last strip is short; a G4 page, coded in
// bands on the threads and joined, is the one strip libtiff codes on one.
TEST(TiffWriter, StripsOnThreadsAreTheSameBytes)
{
    // rowsGiven is how many rows the encoder gets, while the page goes on claiming its full
    // height.
    struct Case { const char* name; ArchivePage page; TiffCompression compression; size_t rowsGiven; bool sparse; };
    const Case cases[] = {
        {"RGB deflate", PageOf(PCXREAD_KIND_RGB, 24, 1000, 700), TiffCompression::Deflate, 700, false},
        {"gray LZW, rows stop early", PageOf(PCXREAD_KIND_GRAY, 8, 3000, 500), TiffCompression::Lzw, 321, false},
        {"palette none", PageOf(PCXREAD_KIND_PALETTE, 8, 2000, 700, 256), TiffCompression::None, 700, false},
        {"RGBA deflate", PageOf(PCXREAD_KIND_RGBA, 32, 700, 600), TiffCompression::Deflate, 600, false},
        {"G4, fax-like", PageOf(PCXREAD_KIND_MONO, 1, 1728, 1100), TiffCompression::G4, 1100, true},
        {"G4, busy rows of 13 pixels", PageOf(PCXREAD_KIND_MONO, 1, 13, 333), TiffCompression::G4, 333, false},
        {"G4, rows stop early", PageOf(PCXREAD_KIND_MONO, 1, 999, 700), TiffCompression::G4, 250, false},
        {"G4, two bands", PageOf(PCXREAD_KIND_MONO, 1, 64, 33), TiffCompression::G4, 33, true},
        {"G4, no rows", PageOf(PCXREAD_KIND_MONO, 1, 200, 600), TiffCompression::G4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> rows = c.sparse ? SparseRowsOf(c.page, 5) : RowsOf(c.page, 5);
        // Only ever shortens, as no case gives more rows than the page is high. With 0 the encoder
        // is finished without a single row.
        rows.resize(c.rowsGiven);
        const TiffEncodedPage one = EncodeTiff(c.page, c.compression, rows, 1);
        // Guards against an empty comparison: the other compressions need at least five strips,
        // enough to spread over threads, while a G4 page needs only its one strip, even when no
        // rows were given.
        ASSERT_GT(one.StripBytes.size(), c.compression == TiffCompression::G4 ? 0u : 4u);
        for (const int threads : {2, 5, 8}) {
            const TiffEncodedPage many = EncodeTiff(c.page, c.compression, rows, threads);
            EXPECT_EQ(many.StripBytes, one.StripBytes) << threads << " threads";
            // Compared through EXPECT_TRUE, so a mismatch reports the thread count and not both
            // pages' bytes. The strip sizes are checked apart from the data, as the same bytes
            // could be divided differently.
            EXPECT_TRUE(many.Data == one.Data) << threads << " threads";
        }
    }
}

TEST(TiffWriter, G4OnlyForMonoPages)
{
    std::string error;
    EXPECT_EQ(BeginTiffPage(PageOf(PCXREAD_KIND_GRAY, 8, 4, 4), TiffCompression::G4, &error), nullptr);
    // Looks for part of the message only, so the advice after it can change without breaking the
    // test.
    EXPECT_NE(error.find("G4 is for 1-bit"), std::string::npos) << error;
}

TEST(TiffWriter, BigTiffWhenAskedAndTheWorstCaseFitsItsChoice)
{
    // Raw, this page is 216 bytes x 2200 rows = 475,200 bytes; the bound below requires a worst
    // case of more than five times that, 2,376,000.
    const ArchivePage fax = PageOf(PCXREAD_KIND_MONO, 1, 1728, 2200);
    // A G4 page can grow past its raw bits (a checkerboard); the worst case says by how much.
    EXPECT_GT(TiffWorstBytes(fax, TiffCompression::G4), uint64_t(1728 / 8) * 2200 * 5);
    // Four such pages hold 16384 x 16384 x 3 x 4 = 3,221,225,472 raw bytes. The allowance for
    // LZW's growth must take them over ClassicTiffLimit and deflate's smaller one must not, so the
    // compression alone decides between the formats.
    const ArchivePage photo = PageOf(PCXREAD_KIND_RGB, 24, 16384, 16384);
    EXPECT_GT(TiffWorstBytes(photo, TiffCompression::Lzw) * 4, ClassicTiffLimit);
    EXPECT_LT(TiffWorstBytes(photo, TiffCompression::Deflate) * 4, ClassicTiffLimit);

    // Tiny on purpose of the check: a BigTIFF here can come only from the true passed to
    // BeginTiff, never from the size.
    const ArchivePage page = PageOf(PCXREAD_KIND_MONO, 1, 40, 8);
    const std::string path = TempPath(".tif");
    std::string error;
    TiffDocument* document = BeginTiff(path, true, &error);
    ASSERT_NE(document, nullptr) << error;
    ASSERT_TRUE(AppendTiffPage(document, EncodeTiff(page, TiffCompression::Default, RowsOf(page, 3)), 1, 1, &error));
    ASSERT_TRUE(FinishTiff(document, &error)) << error;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    EXPECT_TRUE(TIFFIsBigTIFF(tiff));
    TIFFClose(tiff);
    std::filesystem::remove(path);
}

TEST(PdfWriter, PageBoxWithinPdfLimits)
{
    // box holds the expected sides in units of 1/72 inch times UserUnit, and UserUnit last.
    struct Case { const char* name; uint32_t width, height; double dpiX, dpiY; PdfPageBox box; };
    // 1728 pixels at 204 dpi are 1728 x 72 / 204 = 609.8824 points. 16384 points exceed 14400, and
    // 16384 / 14400 = 1.138 rounds up to a unit of 1.14. A 1 x 100 box is enlarged three times to
    // reach the minimum of 3. In the last case no box can keep the shape, as 14400 / 3 is only
    // 4800, so both sides sit at their limits.
    const Case cases[] = {
        {"A4 fax keeps its aspect", 1728, 2200, 204, 196, {609.8824, 808.1633, 1}},
        {"fax normal mode", 1728, 1100, 204, 98, {609.8824, 808.1633, 1}},
        {"72 dpi", 640, 480, 72, 72, {640, 480, 1}},
        {"16384 wide at 72 dpi", 16384, 100, 72, 72, {16384 / 1.14, 100 / 1.14, 1.14}},
        {"1 pixel wide at 72 dpi", 1, 100, 72, 72, {3, 300, 1}},
        {"1 x 1", 1, 1, 72, 72, {3, 3, 1}},
        {"longer than 4,800 to 1", 1, 16384, 72, 72, {3, 14400, 1.14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchivePage page = PageOf(PCXREAD_KIND_MONO, 1, c.width, c.height);
        page.Dpi = {c.dpiX, c.dpiY, true};
        const PdfPageBox box = PdfPageBoxOf(page);
        // The tolerance covers the expected sides, written to four decimals; the unit has two and
        // is compared as an exact double.
        EXPECT_NEAR(box.Width, c.box.Width, 0.001);
        EXPECT_NEAR(box.Height, c.box.Height, 0.001);
        EXPECT_DOUBLE_EQ(box.UserUnit, c.box.UserUnit);
        // Checked apart from the expected values, so a case added with a box outside 3 to 14400
        // fails too.
        EXPECT_GE(std::min(box.Width, box.Height), 3);
        EXPECT_LE(std::max(box.Width, box.Height), 14400);
    }
}

namespace {

// Pages for a PDF and the log of what the writer asked for.
struct PdfSource {
    // Pages and Rows run in parallel: Rows[i] are the rows of Pages[i].
    std::vector<ArchivePage> Pages;
    std::vector<std::vector<Bytes>> Rows;
    std::vector<std::pair<uint32_t, PdfPart>> Asked;
    // An index from 0, while the error message counts from 1. Zero would fail the first page, so a
    // value-initialized source needs this set to -1.
    int FailAt;                     // -1: never
};

// The callback WritePdf uses to get a page's stream, with the PdfSource as its context. It starts
// a new encoder for each request, so a page with alpha has its rows encoded twice, once for each
// part.
bool EncodeStream(void* context, uint32_t index, PdfPart part, PdfEncodedStream* stream,
                  std::string* error)
{
    PdfSource* source = static_cast<PdfSource*>(context);
    // Logged before the failure check, so the request that fails is also the last one in the log.
    source->Asked.push_back({index, part});
    if (int(index) == source->FailAt) {
        *error = "page " + std::to_string(index + 1) + " failed";
        return false;
    }
    PdfPageEncoder* encoder = BeginPdfPage(source->Pages[index], part, PngSettings{}, error);
    if (encoder == nullptr)
        return false;
    // Both parts get whole RGBA rows; picking out colour or alpha is left to the encoder, which
    // was told the part.
    for (const Bytes& row : source->Rows[index])
        if (!WritePdfRow(encoder, row.data(), error))
            return false;
    return FinishPdfPage(encoder, stream, error);
}

PdfSource SourceOfEveryKind()
{
    PdfSource source = {};
    source.FailAt = -1;
    // The RGBA page, index 6, is the only one with a mask. The last page is so wide that its box
    // needs a UserUnit, which raises the PDF version of the whole document.
    source.Pages = {PageOf(PCXREAD_KIND_MONO, 1, 13, 9), PageOf(PCXREAD_KIND_GRAY, 4, 7, 5),
                    PageOf(PCXREAD_KIND_GRAY, 8, 31, 6), PageOf(PCXREAD_KIND_PALETTE, 4, 9, 4, 3),
                    PageOf(PCXREAD_KIND_PALETTE, 8, 17, 4, 256), PageOf(PCXREAD_KIND_RGB, 24, 20, 7),
                    PageOf(PCXREAD_KIND_RGBA, 32, 10, 3), PageOf(PCXREAD_KIND_MONO, 1, 50000, 2)};
    // The index is the seed, so the noise differs from page to page and swapped streams would
    // show.
    for (uint32_t i = 0; i < source.Pages.size(); ++i)
        source.Rows.push_back(RowsOf(source.Pages[i], i));
    return source;
}

// Returns whatever reached the file even when WritePdf fails; the outcome is in written and error,
// which the caller has to check.
Bytes WritePdfBytes(PdfSource* source, const PdfSettings& settings, bool* written, std::string* error)
{
    std::FILE* file = std::tmpfile();
    *written = WritePdf(file, source->Pages, EncodeStream, source, settings, error);
    // The stream's position after writing serves as the size, so it has to be taken before the
    // rewind.
    Bytes bytes(size_t(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// The rows as a decoded image stream holds them: RGBA split into colour and alpha.
Bytes Expected(const ArchivePage& page, const std::vector<Bytes>& rows, PdfPart part)
{
    Bytes all;
    for (const Bytes& row : rows) {
        // Other kinds have a single stream, so part makes no difference to them.
        if (page.Kind != PCXREAD_KIND_RGBA) {
            all.insert(all.end(), row.begin(), row.end());
            continue;
        }
        // The fourth byte of each pixel is alpha. The 10 x 3 page gives 90 bytes for the image and
        // 30 for the mask.
        for (uint32_t x = 0; x < page.Width; ++x) {
            if (part == PdfPart::Mask)
                all.push_back(row[4 * x + 3]);
            else
                all.insert(all.end(), row.begin() + 4 * x, row.begin() + 4 * x + 3);
        }
    }
    return all;
}

// The data after qpdf has undone the filters that level allows; the generalized level covers Flate
// and its predictors.
Bytes StreamBytes(QPDFObjectHandle stream, qpdf_stream_decode_level_e level)
{
    std::shared_ptr<Buffer> data = stream.getStreamData(level);
    return Bytes(data->getBuffer(), data->getBuffer() + data->getSize());
}

// The data as stored, with its filter still applied. G4 pages are compared this way, since qpdf
// has no decoder for CCITTFaxDecode.
Bytes RawStreamBytes(QPDFObjectHandle stream)
{
    std::shared_ptr<Buffer> data = stream.getRawStreamData();
    return Bytes(data->getBuffer(), data->getBuffer() + data->getSize());
}

} // namespace

TEST(PdfWriter, PagesReadBackAsWrittenEachStreamAskedOnceInOrder)
{
    PdfSource source = SourceOfEveryKind();
    bool written = false;
    std::string error;
    const Bytes bytes = WritePdfBytes(&source, PdfSettings{"pcxhost test", false, 0}, &written, &error);
    ASSERT_TRUE(written) << error;

    // Once each: the pictures page after page, then the masks.
    std::vector<std::pair<uint32_t, PdfPart>> expected;
    for (uint32_t i = 0; i < source.Pages.size(); ++i)
        expected.push_back({i, PdfPart::Image});
    for (uint32_t i = 0; i < source.Pages.size(); ++i)
        if (source.Pages[i].Kind == PCXREAD_KIND_RGBA)
            expected.push_back({i, PdfPart::Mask});
    // Comparing the whole log catches a missing, repeated or misplaced request: eight images, then
    // the one mask, for page index 6.
    EXPECT_EQ(source.Asked, expected);

    QPDF pdf;
    // qpdf reads from this memory and not from a copy, so bytes must outlive pdf.
    pdf.processMemoryFile("written", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(pdf.getPDFVersion(), "1.6");     // the 50000-pixel page takes UserUnit
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), source.Pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const ArchivePage& page = source.Pages[i];
        SCOPED_TRACE("page " + std::to_string(i + 1));
        QPDFObjectHandle image = pages[i].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
        QPDFObjectHandle dict = image.getDict();
        EXPECT_EQ(dict.getKey("/Width").getIntValue(), page.Width);
        EXPECT_EQ(dict.getKey("/Height").getIntValue(), page.Height);
        // Counts on RGB and RGBA coming after gray and palette in pcxread_kind. For those two Bits
        // is the whole pixel, 24 or 32, while PDF wants the 8 bits of one component.
        EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), page.Kind == PCXREAD_KIND_MONO ? 1 : page.Kind >= PCXREAD_KIND_RGB ? 8 : int(page.Bits));
        const PdfPageBox box = PdfPageBoxOf(page);
        QPDFObjectHandle media = pages[i].getObjectHandle().getKey("/MediaBox");
        // Items 2 and 3 are the right and top edges, which equal the width and height only when
        // the box starts at 0, 0.
        EXPECT_NEAR(media.getArrayItem(2).getNumericValue(), box.Width, 0.001);
        EXPECT_NEAR(media.getArrayItem(3).getNumericValue(), box.Height, 0.001);
        if (page.Kind == PCXREAD_KIND_MONO) {
            // The TIFF writer's G4 code, as is.
            EXPECT_EQ(dict.getKey("/Filter").getName(), "/CCITTFaxDecode");
            EXPECT_EQ(RawStreamBytes(image),
                      EncodeTiff(page, TiffCompression::G4, source.Rows[i]).Data);
            continue;
        }
        EXPECT_EQ(dict.getKey("/Filter").getName(), "/FlateDecode");
        EXPECT_EQ(StreamBytes(image, qpdf_dl_generalized), Expected(page, source.Rows[i], PdfPart::Image));
        if (page.Kind == PCXREAD_KIND_PALETTE) {
            QPDFObjectHandle space = dict.getKey("/ColorSpace");
            // Item 2 of an Indexed colour space is its highest index: 15 for 4 bits and 255 for 8,
            // even when the page has only 3 entries.
            EXPECT_EQ(space.getArrayItem(2).getIntValue(), (1 << page.Bits) - 1);
            const std::string lookup = space.getArrayItem(3).getStringValue();
            // The table has three bytes per entry, so byte 3 is the red of entry 1. The last byte
            // is the blue of the highest index, which must be 0 for the 3-entry page although
            // PageOf set entry 15 to 45.
            EXPECT_EQ(uint8_t(lookup[3]), page.Palette[1].red);
            EXPECT_EQ(uint8_t(lookup.back()), page.PaletteEntries == 256 ? page.Palette[255].blue : 0);
        }
        // qpdf gives a null object for an absent key, so isStream is simply false on pages without
        // alpha.
        QPDFObjectHandle mask = dict.getKey("/SMask");
        EXPECT_EQ(mask.isStream(), page.Kind == PCXREAD_KIND_RGBA);
        if (mask.isStream()) {
            EXPECT_EQ(StreamBytes(mask, qpdf_dl_generalized), Expected(page, source.Rows[i], PdfPart::Mask));
        }
    }
    // 50000 pixels at 204 dpi are 17647.06 points; divided by 14400 that is 1.2255, rounded up to
    // 1.23.
    EXPECT_DOUBLE_EQ(pages.back().getObjectHandle().getKey("/UserUnit").getNumericValue(), 1.23);
}

TEST(PdfWriter, SameBytesEveryTimeDatedOnlyWhenAsked)
{
    // Separate sources with equal content, since each run adds to its own Asked log.
    PdfSource first = SourceOfEveryKind(), second = SourceOfEveryKind();
    bool written = false;
    std::string error;
    // 1700000000 seconds after 1970 is 22:13:20 UTC on 14 November 2023, the date looked for
    // below.
    const PdfSettings dated = {"pcxhost test", true, 1700000000};
    const Bytes a = WritePdfBytes(&first, dated, &written, &error);
    const Bytes b = WritePdfBytes(&second, dated, &written, &error);
    EXPECT_EQ(a, b);
    const std::string text(a.begin(), a.end());
    EXPECT_NE(text.find("(D:20231114221320Z)"), std::string::npos);
    PdfSource third = SourceOfEveryKind();
    const Bytes undated = WritePdfBytes(&third, PdfSettings{"pcxhost test", false, 0}, &written, &error);
    EXPECT_EQ(std::string(undated.begin(), undated.end()).find("CreationDate"), std::string::npos);
}

TEST(PdfWriter, SourceFailureStopsTheDocumentWithItsReason)
{
    PdfSource source = SourceOfEveryKind();
    source.FailAt = 2;
    // Starts as true, so the false expected below can only come from WritePdf.
    bool written = true;
    std::string error;
    WritePdfBytes(&source, PdfSettings{"pcxhost test", false, 0}, &written, &error);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("page 3 failed"), std::string::npos) << error;
    // Index 2 is page 3. Pages 4 to 8 and the mask were never requested.
    EXPECT_EQ(source.Asked.back().first, 2u);      // nothing asked after the failure
}
