// The public library through its C API alone: every sample read from a path, from memory and
// from callbacks gives the host library's rows; refused, unsupported and truncated pages come
// with their reasons; the limits refuse before any row; forms and strides; readers in threads.
#include "pcxread/pcxread.h"

#include "pcxfilter/hostutil.h"

#include "host_stream.h"
#include "module_loader.h"
#include "page_reader.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// Used in the name of the temporary file in LoadPathAndVersion, so that test processes running
// side by side don't write and remove each other's file.
int ProcessId() { return _getpid(); }
#else
int ProcessId() { return int(getpid()); }
#endif

fs::path SamplesDir() { return fs::path(PCXREAD_TEST_SAMPLES); }

// The rows the host library's session gives for each page of a file (empty for a page without
// rows): what pcxread's NATIVE form must equal.
std::vector<Bytes> HostPages(const Bytes& file)
{
    // The three statics are set up on the first call and shared by later ones, so the module is
    // loaded once for the whole test program. A failed load is remembered too, and the check below
    // then reports it again on each call.
    static pcxhost::LoadedModule module;
    static std::string error;
    static const bool loaded = pcxhost::LoadModule(PCXREAD_TEST_MODULE, module, error);
    EXPECT_TRUE(loaded) << error;
    pcxhost::MemoryStream stream;
    pcxhost::InitMemoryStream(file.data(), file.size(), &stream);
    pcxhost::SessionOptions options = {};
    // The format is told from at most the first four bytes; a shorter file passes its own length,
    // so nothing past its end is read.
    options.FileId = pcxhost::IdentifyFormat(file.data(), uint32_t(file.size() < 4 ? file.size() : 4));
    options.KeepRows = true;
    std::vector<Bytes> pages;
    const uint32_t rgba = 1;        // as pcxread asks: 8 bits in 4 planes as RGBA
    UTSetGlobalOption(DeliverRgbaOption, &rgba, sizeof rgba);
    // The lambda has no captures, so that it can serve as a plain callback; the result vector
    // reaches it through the context pointer instead.
    pcxhost::RunSession(module.Entries, &stream.Ops, options, [](pcxhost::Page& page, void* context) {
        auto* out = static_cast<std::vector<Bytes>*>(context);
        // A page without pixels gives zero bytes here, yet an empty entry is still appended below.
        // That keeps the index in the vector equal to the page number, which callers rely on when
        // they compare page counts and rows.
        const size_t bytes = page.Pixels ? size_t(page.Lines) * page.RowBytes : 0;
        out->emplace_back(page.Pixels.get(), page.Pixels.get() + bytes);
    }, &pages);
    UTSetGlobalOption(DeliverRgbaOption, nullptr, 0);
    return pages;
}

// A reader that closes itself.
struct Reader {
    pcxread* R = nullptr;
    // Also runs when an ASSERT leaves the test early, so the handle is closed on each way out. A
    // Reader must not be copied: both copies would close the same handle.
    ~Reader() { pcxread_close(R); }
};

Bytes DecodeAll(pcxread* reader, uint32_t page, pcxread_form form, pcxread_status* status,
                pcxread_report* report = nullptr)
{
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    *status = pcxread_get_page_info(reader, page, &info);
    if (*status != PCXREAD_OK)
        return {};
    const size_t row = pcxread_row_bytes(&info, form);
    Bytes pixels(row * info.height, 0xAB);
    *status = pcxread_decode(reader, page, form, pixels.data(), 0, pixels.size(), report);
    return pixels;
}

// The caller's stream over a block of memory, with the short reads a pipe-like source gives.
struct Block {
    // Borrowed: the bytes have to outlive the reader that reads through this block.
    const Bytes* Data;
    // The one piece of state the read, seek and tell callbacks share.
    int64_t Position;
};

int64_t BlockRead(void* user, void* buffer, size_t size)
{
    Block* b = static_cast<Block*>(user);
    // Zero or negative when an earlier seek went to the end or past it; the read then gives 0
    // bytes, which means end of data, and leaves the position alone.
    const int64_t left = int64_t(b->Data->size()) - b->Position;
    // No call gives more than 1000 bytes. A request for 4096 from a block of 2500 gets 1000, then
    // 1000, then 500, then 0, so a reader that took a short read for the end of the file would
    // fail the comparison.
    const int64_t n = left <= 0 ? 0 : std::min<int64_t>({left, int64_t(size), 1000});
    if (n > 0)
        std::memcpy(buffer, b->Data->data() + b->Position, size_t(n));
    b->Position += n;
    return n;
}

int BlockSeek(void* user, int64_t offset, int whence)
{
    Block* b = static_cast<Block*>(user);
    // Follows fseek's numbering: 0 counts from the start, 1 from the current position, anything
    // else from the end.
    const int64_t base = whence == 0 ? 0 : whence == 1 ? b->Position : int64_t(b->Data->size());
    // A target before the start is refused and the position stays as it was. A target past the end
    // is accepted, and BlockRead answers it with 0 bytes.
    if (base + offset < 0)
        return -1;
    b->Position = base + offset;
    return 0;
}

int64_t BlockTell(void* user) { return static_cast<Block*>(user)->Position; }

enum class Source { Path, Memory, Callbacks };

TEST(Pcxread, EverySampleFromEachSourceMatchesTheHost)
{
    int files = 0;
    for (const auto& entry : fs::directory_iterator(SamplesDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".pcx" && ext != ".dcx" && ext != ".ami")
            continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes file = ReadFileBytes(entry.path());
        const std::vector<Bytes> expected = HostPages(file);
        for (Source source : {Source::Path, Source::Memory, Source::Callbacks}) {
            SCOPED_TRACE(int(source));
            Reader reader;
            Block block = {&file, 0};
            const pcxread_io io = {BlockRead, BlockSeek, BlockTell, &block};
            const pcxread_status opened =
                source == Source::Path ? pcxread_open_path(entry.path().string().c_str(), nullptr, &reader.R)
                : source == Source::Memory ? pcxread_open_memory(file.data(), file.size(), nullptr, &reader.R)
                                           : pcxread_open_callbacks(&io, nullptr, &reader.R);
            ASSERT_EQ(opened, PCXREAD_OK);
            ASSERT_EQ(pcxread_page_count(reader.R), expected.size());
            for (uint32_t page = 0; page < expected.size(); ++page) {
                pcxread_status status;
                pcxread_report report;
                pcxread_init_report(&report);
                const Bytes pixels = DecodeAll(reader.R, page, PCXREAD_FORM_NATIVE, &status, &report);
                EXPECT_EQ(status, PCXREAD_OK) << pcxread_message(reader.R);
                EXPECT_EQ(pixels, expected[page]);
                EXPECT_EQ(report.rows_missing + report.rows_cut, 0u);
            }
        }
    }
    EXPECT_GE(files, 10);
}

// The pages of a DCX file in any order, each decoded as often as asked.
TEST(Pcxread, DcxPagesInAnyOrder)
{
    const Bytes mono = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0}, {{0x0F}});
    const Bytes eight = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256());
    const Bytes dcx = DcxFile({mono, eight, mono});
    Reader reader;
    ASSERT_EQ(pcxread_open_memory(dcx.data(), dcx.size(), nullptr, &reader.R), PCXREAD_OK);
    EXPECT_EQ(pcxread_file_format(reader.R), PCXREAD_FORMAT_DCX);
    ASSERT_EQ(pcxread_page_count(reader.R), 3u);
    pcxread_status status;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(DecodeAll(reader.R, 1, PCXREAD_FORM_INDEXED8, &status), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(DecodeAll(reader.R, 2, PCXREAD_FORM_GRAY8, &status),
                  (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
        EXPECT_EQ(DecodeAll(reader.R, 0, PCXREAD_FORM_NATIVE, &status), (Bytes{0x0F}));
    }
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    EXPECT_EQ(pcxread_get_page_info(reader.R, 3, &info), PCXREAD_ERR_PAGE);
    EXPECT_STREQ(pcxread_message(reader.R), "no page 4: the file has 3 pages");
    EXPECT_EQ(pcxread_get_page_info(reader.R, UINT32_MAX, &info), PCXREAD_ERR_PAGE);
    EXPECT_STREQ(pcxread_message(reader.R), "no page 4294967296: the file has 3 pages");   // counted alike
    ASSERT_EQ(pcxread_get_page_info(reader.R, 1, &info), PCXREAD_OK);
    EXPECT_STREQ(pcxread_message(reader.R), "");
    EXPECT_EQ(info.palette_entries, 256u);
    EXPECT_EQ(info.palette[5].green, 250);          // DistinctPalette256: 255 - i
    EXPECT_EQ(info.offset, 4u + 4 * 4 + mono.size());
}

// Each form of each kind: one pixel row through every form, with the palette applied.
TEST(Pcxread, FormsOfEachKind)
{
    Palette256 palette = DistinctPalette256();
    const Bytes eight = PcxFile(PcxFields{.Xmax = 1, .Ymax = 0, .BytesPerLine = 2}, {{7, 200}}, palette);
    const Bytes rgb = PcxFile(PcxFields{.Xmax = 1, .Ymax = 0, .NPlanes = 3, .BytesPerLine = 2},
                              {{10, 200, 20, 100, 30, 0}});
    const Bytes mono = PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 1, .Ymax = 0, .BytesPerLine = 2},
                               {{0x40, 0}});
    const Bytes rgba = PcxFile(PcxFields{.Xmax = 1, .Ymax = 0, .NPlanes = 4, .BytesPerLine = 2},
                               {{10, 200, 20, 100, 30, 0, 255, 7}});
    const Bytes gray4 = AmiFile(AmiFields{.Width = 2, .Height = 1, .BitsPerPlane = 4}, {{0x1F}});
    struct FormCase {
        const char* name;
        const Bytes* file;
        pcxread_kind kind;
        pcxread_form form;
        Bytes row;
    };
    const FormCase cases[] = {
        {"palette native", &eight, PCXREAD_KIND_PALETTE, PCXREAD_FORM_NATIVE, {7, 200}},
        {"palette indexed", &eight, PCXREAD_KIND_PALETTE, PCXREAD_FORM_INDEXED8, {7, 200}},
        {"palette rgb", &eight, PCXREAD_KIND_PALETTE, PCXREAD_FORM_RGB8, {7, 248, 7 ^ 0x5A, 200, 55, 200 ^ 0x5A}},
        {"palette rgba", &eight, PCXREAD_KIND_PALETTE, PCXREAD_FORM_RGBA8,
         {7, 248, 7 ^ 0x5A, 255, 200, 55, 200 ^ 0x5A, 255}},
        {"palette gray", &eight, PCXREAD_KIND_PALETTE, PCXREAD_FORM_GRAY8,
         {uint8_t((299 * 7 + 587 * 248 + 114 * (7 ^ 0x5A) + 500) / 1000),
          uint8_t((299 * 200 + 587 * 55 + 114 * (200 ^ 0x5A) + 500) / 1000)}},
        {"rgb native", &rgb, PCXREAD_KIND_RGB, PCXREAD_FORM_NATIVE, {10, 20, 30, 200, 100, 0}},
        {"rgb rgba", &rgb, PCXREAD_KIND_RGB, PCXREAD_FORM_RGBA8, {10, 20, 30, 255, 200, 100, 0, 255}},
        {"rgb gray", &rgb, PCXREAD_KIND_RGB, PCXREAD_FORM_GRAY8, {18, 119}},
        // 8 bits in 4 planes: the library asks the module for RGBA lines
        {"rgba native", &rgba, PCXREAD_KIND_RGBA, PCXREAD_FORM_NATIVE, {10, 20, 30, 255, 200, 100, 0, 7}},
        {"rgba rgb", &rgba, PCXREAD_KIND_RGBA, PCXREAD_FORM_RGB8, {10, 20, 30, 200, 100, 0}},
        {"rgba gray", &rgba, PCXREAD_KIND_RGBA, PCXREAD_FORM_GRAY8, {18, 119}},
        {"mono native", &mono, PCXREAD_KIND_MONO, PCXREAD_FORM_NATIVE, {0x40}},
        {"mono indexed", &mono, PCXREAD_KIND_MONO, PCXREAD_FORM_INDEXED8, {0, 1}},
        {"mono rgb", &mono, PCXREAD_KIND_MONO, PCXREAD_FORM_RGB8, {0, 0, 0, 255, 255, 255}},
        // 4 bits in one Ami Pro plane: a palette page without colours, indices as gray levels
        {"no colours: rgb", &gray4, PCXREAD_KIND_PALETTE, PCXREAD_FORM_RGB8, {17, 17, 17, 255, 255, 255}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        ASSERT_EQ(pcxread_open_memory(c.file->data(), c.file->size(), nullptr, &reader.R), PCXREAD_OK);
        pcxread_page_info info;
        pcxread_init_page_info(&info);
        ASSERT_EQ(pcxread_get_page_info(reader.R, 0, &info), PCXREAD_OK);
        EXPECT_EQ(info.kind, c.kind);
        pcxread_status status;
        EXPECT_EQ(DecodeAll(reader.R, 0, c.form, &status), c.row);
        EXPECT_EQ(status, PCXREAD_OK) << pcxread_message(reader.R);
    }
    Reader reader;
    ASSERT_EQ(pcxread_open_memory(rgb.data(), rgb.size(), nullptr, &reader.R), PCXREAD_OK);
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    ASSERT_EQ(pcxread_get_page_info(reader.R, 0, &info), PCXREAD_OK);
    EXPECT_EQ(pcxread_row_bytes(&info, PCXREAD_FORM_INDEXED8), 0u);     // no index of a colour
    uint8_t buffer[16];
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, buffer, 0, sizeof buffer, nullptr),
              PCXREAD_ERR_UNSUPPORTED);
}

// Rows at a stride land where it puts them and the bytes between are untouched; a stride or a
// buffer too small is refused before any row is written.
TEST(Pcxread, StrideAndBufferSize)
{
    const Bytes file = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256());
    Reader reader;
    ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), nullptr, &reader.R), PCXREAD_OK);
    Bytes buffer(10, 0xEE);
    ASSERT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, buffer.data(), 6, 10, nullptr), PCXREAD_OK);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8}));

    Bytes untouched(16, 0xEE);
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, untouched.data(), 3, 16, nullptr),
              PCXREAD_ERR_ARGUMENT);
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, untouched.data(), 6, 9, nullptr),
              PCXREAD_ERR_BUFFER);
    EXPECT_STREQ(pcxread_message(reader.R), "the page needs 10 bytes; the buffer has 9");
    EXPECT_EQ(untouched, Bytes(16, 0xEE));
    EXPECT_EQ(pcxread_decode(reader.R, 0, pcxread_form(9), untouched.data(), 0, 16, nullptr),
              PCXREAD_ERR_ARGUMENT);
    // (height - 1) x stride wraps to a small number: still far more than the buffer
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, untouched.data(), SIZE_MAX - 2, 16, nullptr),
              PCXREAD_ERR_BUFFER);
    // ... and so must a buffer_size that claims the whole address range: row 1 would land at
    // buffer + SIZE_MAX, the byte before the buffer
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, untouched.data(), SIZE_MAX, SIZE_MAX, nullptr),
              PCXREAD_ERR_BUFFER);
    EXPECT_STREQ(pcxread_message(reader.R), "stride 18446744073709551615 for 2 rows is more than any buffer holds");
    EXPECT_EQ(untouched, Bytes(16, 0xEE));
}

struct Rows {
    std::vector<Bytes> Got;
    uint32_t StopAfter;             // 0: never
};

// Collects rows for pcxread_decode_rows and decides whether it goes on: 0 asks for the next row, 1
// stops. The row that reaches StopAfter is still kept, so with StopAfter 2 the first call returns
// 0, the second 1, and two rows remain.
int KeepRow(void* user, uint32_t y, const uint8_t* row, size_t bytes)
{
    Rows* rows = static_cast<Rows*>(user);
    // Rows must arrive from the top, without gaps or repeats. Got therefore has to be empty at the
    // start of each decode.
    EXPECT_EQ(y, rows->Got.size());
    rows->Got.emplace_back(row, row + bytes);
    return rows->StopAfter != 0 && rows->Got.size() >= rows->StopAfter ? 1 : 0;
}

// Truncation, through the callback: the row the data end in is cut (the module's 0xFF fill),
// the rows after it are zero, and the report tells them apart; strict fails instead.
TEST(Pcxread, TruncatedPagesAreReported)
{
    const Bytes four = PcxFile(PcxFields{.Encoding = 0, .Ymax = 3},
                               {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 7}});
    struct CutCase {
        const char* name;
        size_t keep;
        struct { uint32_t rows_delivered, rows_missing, rows_cut; } report;
        std::vector<Bytes> rows;
        const char* warnings;
    };
    const CutCase cases[] = {
        {"inside row 2", 128 + 6, {1, 2, 1},
         {{1, 2, 3, 4}, {5, 6, 0xFF, 0xFF}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         "file ends early: 2 of 4 rows missing, filled with zeros\n"
         "file ends early inside row 2 of 4: its missing bytes are 0xFF\n"},
        {"inside the last row", 128 + 15, {3, 0, 1},
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 0xFF}},
         "file ends early inside row 4 of 4: its missing bytes are 0xFF\n"},
        {"complete", 128 + 16, {4, 0, 0}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}, {7, 7, 7, 7}}, ""},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file(four.begin(), four.begin() + long(c.keep));
        Reader reader;
        ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), nullptr, &reader.R), PCXREAD_OK);
        Rows rows = {};
        pcxread_report report;
        pcxread_init_report(&report);
        EXPECT_EQ(pcxread_decode_rows(reader.R, 0, PCXREAD_FORM_INDEXED8, KeepRow, &rows, &report), PCXREAD_OK);
        EXPECT_EQ(rows.Got, c.rows);
        EXPECT_EQ(report.rows_delivered, c.report.rows_delivered);
        EXPECT_EQ(report.rows_missing, c.report.rows_missing);
        EXPECT_EQ(report.rows_cut, c.report.rows_cut);
        EXPECT_STREQ(report.warnings, c.warnings);

        pcxread_options strict;
        pcxread_default_options(&strict);
        strict.flags = PCXREAD_STRICT;
        Reader strictReader;
        ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), &strict, &strictReader.R), PCXREAD_OK);
        Rows none = {};
        const pcxread_status status = pcxread_decode_rows(strictReader.R, 0, PCXREAD_FORM_INDEXED8, KeepRow,
                                                          &none, &report);
        const bool complete = c.report.rows_cut == 0 && c.report.rows_missing == 0;
        EXPECT_EQ(status, complete ? PCXREAD_OK : PCXREAD_ERR_TRUNCATED);
        EXPECT_EQ(none.Got.size(), complete ? 4u : c.report.rows_delivered);    // nothing made up
        EXPECT_STREQ(report.warnings, complete ? c.warnings : "");  // a failure says it in its message
        if (!complete) {
            EXPECT_NE(std::string(pcxread_message(strictReader.R)).find("file ends early"), std::string::npos)
                << pcxread_message(strictReader.R);
        }
    }
}

// The largest palette index a decode sees, for a caller that writes the palette out: of every
// packed depth, and 0 for the kinds without a palette.
TEST(Pcxread, ReportHasTheHighestPaletteIndex)
{
    const auto rows = [](std::vector<uint32_t> first, std::vector<uint32_t> second) {
        return std::vector<std::vector<uint32_t>>{std::move(first), std::move(second)};
    };
    const struct {
        const char* name;
        Bytes file;
        uint32_t highest;
    } cases[] = {
        {"8 bits, trailing palette", PcxFromPixels(PcxFields{.Xmax = 2, .Ymax = 1}, rows({3, 200, 7}, {0, 1, 2}),
                                                   DistinctPalette256()), 200},
        {"4 planes of 1 bit, an odd width", PcxFromPixels(PcxFields{.BitsPerPlane = 1, .Xmax = 2, .Ymax = 1, .NPlanes = 4},
                                                          rows({1, 2, 3}, {4, 11, 0})), 11},
        {"2 bits in 1 plane", PcxFromPixels(PcxFields{.BitsPerPlane = 2, .Xmax = 4, .Ymax = 1},
                                            rows({0, 1, 2, 1, 0}, {2, 2, 2, 2, 2})), 2},
        {"gray levels: no palette", PcxFromPixels(PcxFields{.Xmax = 2, .Ymax = 1, .PaletteInfo = 2},
                                                  rows({250, 1, 2}, {3, 4, 5})), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        ASSERT_EQ(pcxread_open_memory(c.file.data(), c.file.size(), nullptr, &reader.R), PCXREAD_OK);
        Rows got = {};
        pcxread_report report;
        pcxread_init_report(&report);
        ASSERT_EQ(pcxread_decode_rows(reader.R, 0, PCXREAD_FORM_RGB8, KeepRow, &got, &report), PCXREAD_OK)
            << pcxread_message(reader.R);
        EXPECT_EQ(report.highest_index, c.highest);
    }
}

TEST(Pcxread, CallbackStopsTheDecode)
{
    const Bytes file = PcxFile(PcxFields{.Ymax = 3}, {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3), Bytes(4, 4)});
    Reader reader;
    ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), nullptr, &reader.R), PCXREAD_OK);
    Rows rows = {};
    rows.StopAfter = 2;
    // A stop asked for by the callback has its own status, so a caller can tell it from a finished
    // page.
    EXPECT_EQ(pcxread_decode_rows(reader.R, 0, PCXREAD_FORM_NATIVE, KeepRow, &rows, nullptr), PCXREAD_ERR_STOPPED);
    EXPECT_EQ(rows.Got.size(), 2u);
}

// Every failure has its status and a reason naming the field and value.
TEST(Pcxread, RefusalsNameTheirReason)
{
    const Bytes good = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    auto twoLines = [](const PcxFields& f, int lineBytes) {
        return PcxFile(f, {Bytes(size_t(lineBytes), 1), Bytes(size_t(lineBytes), 2)});
    };
    Bytes badFirst = good;
    badFirst[0] = 10;
    Bytes cutHeader(good.begin(), good.begin() + 40);
    struct RefusalCase {
        const char* name;
        Bytes file;
        pcxread_status info, decode;
        const char* message;
    };
    const RefusalCase cases[] = {
        {"5 planes", twoLines(PcxFields{.NPlanes = 5}, 20), PCXREAD_ERR_REFUSED, PCXREAD_ERR_REFUSED,
         "NPlanes 5: at most 4"},
        {"cut inside the header", cutHeader, PCXREAD_ERR_REFUSED, PCXREAD_ERR_REFUSED,
         "the file ends inside the page's header (40 of 128 bytes)"},
        {"negative BytesPerLine", twoLines(PcxFields{.BytesPerLine = -4}, 0), PCXREAD_ERR_REFUSED,
         PCXREAD_ERR_REFUSED, "BytesPerLine -4: a line cannot be negative"},
        {"width beyond 16 bits", twoLines(PcxFields{.Xmax = -2, .BytesPerLine = 2}, 2), PCXREAD_OK,
         PCXREAD_ERR_REFUSED, "width 65535 is more than the format's signed 16-bit range"},
        {"Xmax below Xmin", twoLines(PcxFields{.Xmin = 9, .Xmax = 2, .BytesPerLine = 2}, 2), PCXREAD_OK,
         PCXREAD_ERR_REFUSED, "width -6: no pixels to draw"},
        {"8 bits in 2 planes", twoLines(PcxFields{.NPlanes = 2}, 8), PCXREAD_OK, PCXREAD_ERR_UNSUPPORTED,
         "8 bits in 2 planes: the module cannot assemble these pixels (SoAbort)"},
        {"4 bits in 3 planes", twoLines(PcxFields{.BitsPerPlane = 4, .NPlanes = 3}, 6), PCXREAD_OK,
         PCXREAD_ERR_UNSUPPORTED, "4 bits in 3 planes deliver no scan lines"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        ASSERT_EQ(pcxread_open_memory(c.file.data(), c.file.size(), nullptr, &reader.R), PCXREAD_OK);
        pcxread_page_info info;
        pcxread_init_page_info(&info);
        EXPECT_EQ(pcxread_get_page_info(reader.R, 0, &info), c.info);
        if (c.info != PCXREAD_OK) {
            EXPECT_STREQ(pcxread_message(reader.R), c.message);
        }
        uint8_t buffer[64];
        EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_RGBA8, buffer, 0, sizeof buffer, nullptr), c.decode);
        EXPECT_STREQ(pcxread_message(reader.R), c.message);
        EXPECT_EQ(pcxread_check_page(reader.R, 0), c.decode);     // no OK for what decode refuses
        EXPECT_STREQ(pcxread_message(reader.R), c.message);
    }
}

// What an open cannot honour it refuses, with the reason: options outside their documented
// values. A DCX file that lists no page opens, and page 0 says why it has none.
TEST(Pcxread, OpenRefusesWhatItCannotHonour)
{
    const Bytes good = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    struct OpenCase {
        const char* name;
        const Bytes* file;
        void (*set)(pcxread_options*);
        pcxread_status status;
        const char* message;
    };
    const OpenCase cases[] = {
        {"a format of none of the three", &good, [](pcxread_options* o) { o->format = pcxread_format(1234); },
         PCXREAD_ERR_ARGUMENT, "file id 1234 is none of the module's (1502, 1539, 5002)"},
        {"unknown flags", &good, [](pcxread_options* o) { o->flags = PCXREAD_STRICT | 6; }, PCXREAD_ERR_ARGUMENT,
         "pcxread_options.flags has bits this pcxread does not know: 6 (PCXREAD_STRICT is 1)"},
        {"a read buffer of 4 GiB", &good, [](pcxread_options* o) { o->read_buffer_kib = 4194304; },
         PCXREAD_ERR_ARGUMENT, "pcxread_options.read_buffer_kib 4194304 is more than 2097151 (2 GiB)"},
        {"the largest read buffer", &good, [](pcxread_options* o) { o->read_buffer_kib = PCXREAD_MAX_READ_BUFFER_KIB; },
         PCXREAD_OK, ""},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        char message[128] = "";
        pcxread_options options;
        pcxread_default_options(&options);
        options.error_message = message;
        options.error_message_size = sizeof message;
        c.set(&options);
        Reader reader;
        EXPECT_EQ(pcxread_open_memory(c.file->data(), c.file->size(), &options, &reader.R), c.status);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(reader.R != nullptr, c.status == PCXREAD_OK);
    }
    const Bytes noPages = {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0};
    Reader reader;
    ASSERT_EQ(pcxread_open_memory(noPages.data(), noPages.size(), nullptr, &reader.R), PCXREAD_OK);
    EXPECT_EQ(pcxread_page_count(reader.R), 0u);
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    EXPECT_EQ(pcxread_get_page_info(reader.R, 0, &info), PCXREAD_ERR_PAGE);
    EXPECT_STREQ(pcxread_message(reader.R), "the page table names no page");
}

// What an open refuses, with its reason in the options' message buffer.
TEST(Pcxread, OpenFailures)
{
    char message[64] = "untouched";
    pcxread_options options;
    pcxread_default_options(&options);
    options.error_message = message;
    options.error_message_size = sizeof message;
    pcxread* reader = reinterpret_cast<pcxread*>(&options);
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(pcxread_open_memory(text.data(), text.size(), &options, &reader), PCXREAD_ERR_FORMAT);
    EXPECT_EQ(reader, nullptr);
    EXPECT_STREQ(message, "not a PCX, DCX or Ami Pro Snapshot file");
    EXPECT_EQ(pcxread_open_path("/no/such/file.pcx", &options, &reader), PCXREAD_ERR_IO);
    EXPECT_STREQ(message, "cannot open: No such file or directory");
    options.module_path = "/no/such/module.so";
    EXPECT_EQ(pcxread_open_memory(text.data(), text.size(), &options, &reader), PCXREAD_ERR_MODULE);
    const pcxread_io none = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(pcxread_open_callbacks(&none, nullptr, &reader), PCXREAD_ERR_ARGUMENT);
    // A stream whose reads fail is an I/O failure, not an empty file.
    options.module_path = nullptr;
    const Bytes good = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    Block block = {&good, 0};
    const pcxread_io failing = {[](void*, void*, size_t) -> int64_t { return -1; }, BlockSeek, BlockTell, &block};
    EXPECT_EQ(pcxread_open_callbacks(&failing, &options, &reader), PCXREAD_ERR_IO);
    EXPECT_STREQ(message, "cannot read: the read routine failed");

    EXPECT_EQ(pcxread_identify(text.data(), text.size()), PCXREAD_FORMAT_NONE);
    const uint8_t dcx[] = {0xB1, 0x68, 0xDE, 0x3A};
    EXPECT_EQ(pcxread_identify(dcx, sizeof dcx), PCXREAD_FORMAT_DCX);
    EXPECT_EQ(pcxread_identify(dcx, 3), PCXREAD_FORMAT_NONE);
}

// The limits refuse before any row is read, name themselves and how to raise them, and
// raising them lets the page through.
TEST(Pcxread, LimitsRefuseAtOnce)
{
    // 8000 x 8000 pixels claimed by a file of a few hundred bytes: the rows are not there.
    const Bytes huge = PcxFile(PcxFields{.Xmax = 7999, .Ymax = 7999}, {Bytes(8000, 0)});
    // Lines of 126 equal bytes, two runs of 63 each: a complete page at the most a run-length
    // page can expand (31.5 stored line bytes per byte)
    const Bytes compact = PcxFromPixels(PcxFields{.Xmax = 125, .Ymax = 599, .BytesPerLine = 126},
                                        std::vector<std::vector<uint32_t>>(600, std::vector<uint32_t>(126, 0)));
    const Bytes page = PcxFile(PcxFields{.Xmax = 999, .Ymax = 99}, std::vector<Bytes>(100, Bytes(1000, 0)));
    // Every entry of the table points at the one page.
    Bytes table;
    AppendDword(table, DcxLeadingNumber);
    for (int i = 0; i < 40; ++i)
        AppendDword(table, 4 + 41 * 4 + 4);
    AppendDword(table, 0);
    AppendDword(table, 0);
    const Bytes repeating = Concat({table, page});

    struct LimitCase {
        const char* name;
        const Bytes* file;
        uint64_t maxPixels;
        uint32_t maxExpansion;
        uint32_t page;
        pcxread_status status;
        const char* message;            // the start of it
    };
    const LimitCase cases[] = {
        {"gigapixels from a small file", &huge, 0, 0, 0, PCXREAD_ERR_LIMIT, "the page claims 64000000 bytes of lines"},
        {"expansion limit off", &huge, 0, UINT32_MAX, 0, PCXREAD_OK, ""},
        {"pixel limit", &huge, 1000000, UINT32_MAX, 0, PCXREAD_ERR_LIMIT,
         "8000 x 8000 is 64000000 pixels, more than the limit of 1000000 per page "
         "(pcxread_options.max_pixels raises it)"},
        {"a complete compact page passes", &compact, 0, 0, 0, PCXREAD_OK, ""},
        {"one page listed again and again", &repeating, 0, 0, 39, PCXREAD_ERR_LIMIT, "the pages read claim"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        pcxread_options options;
        pcxread_default_options(&options);
        options.max_pixels = c.maxPixels;
        options.max_expansion = c.maxExpansion;
        Reader reader;
        ASSERT_EQ(pcxread_open_memory(c.file->data(), c.file->size(), &options, &reader.R), PCXREAD_OK);
        if (c.page == 0) {   // a caller asks first, before it takes a buffer for the page
            EXPECT_EQ(pcxread_check_page(reader.R, 0), c.status);
            EXPECT_EQ(std::string(pcxread_message(reader.R)).find(c.message), 0u) << pcxread_message(reader.R);
        }
        pcxread_status status = PCXREAD_OK;
        Rows rows = {};
        pcxread_report report;
        pcxread_init_report(&report);
        for (uint32_t p = 0; p <= c.page && status == PCXREAD_OK; ++p) {
            rows = {};
            status = pcxread_decode_rows(reader.R, p, PCXREAD_FORM_INDEXED8, KeepRow, &rows, &report);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(std::string(pcxread_message(reader.R)).find(c.message), 0u) << pcxread_message(reader.R);
        if (status == PCXREAD_ERR_LIMIT) {
            EXPECT_TRUE(rows.Got.empty());
        }
    }
}

// Readers in two threads at once, over the same file, give the same rows as one alone.
TEST(Pcxread, ReadersInTwoThreads)
{
    const Bytes file = ReadFileBytes(SamplesDir() / "sunset-256.pcx");
    pcxread_status status;
    Reader alone;
    ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), nullptr, &alone.R), PCXREAD_OK);
    const Bytes expected = DecodeAll(alone.R, 0, PCXREAD_FORM_RGBA8, &status);
    ASSERT_EQ(status, PCXREAD_OK);
    // Both threads run this and share only file and expected, which they just read. Each writes to
    // its own flag, and the checks wait until both have ended.
    auto work = [&](bool* same) {
        *same = true;
        for (int round = 0; round < 20; ++round) {
            Reader reader;
            pcxread_options options;
            pcxread_default_options(&options);
            // Buffers of 1 to 20 KiB, a different one each round, move the places where one read
            // ends and the next begins; the rows must not change with them.
            options.read_buffer_kib = uint32_t(1 + round);
            pcxread_status s;
            // The order matters: s gets its value inside DecodeAll, so it may be looked at only
            // after the open has succeeded and the decode has run.
            if (pcxread_open_memory(file.data(), file.size(), &options, &reader.R) != PCXREAD_OK ||
                DecodeAll(reader.R, 0, PCXREAD_FORM_RGBA8, &s) != expected || s != PCXREAD_OK)
                *same = false;
        }
    };
    bool first = false, second = false;
    std::thread a(work, &first), b(work, &second);
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST(Pcxread, LoadPathAndVersion)
{
    uint32_t width = 0, height = 0;
    pcxread_status status;
    uint8_t* pixels = pcxread_load_path((SamplesDir() / "mono-rings.pcx").string().c_str(), 0,
                                        PCXREAD_FORM_GRAY8, &width, &height, &status);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(status, PCXREAD_OK);
    EXPECT_GT(width * height, 0u);
    pcxread_free(pixels);
    EXPECT_EQ(pcxread_load_path("/no/such.pcx", 0, PCXREAD_FORM_GRAY8, &width, &height, &status), nullptr);
    EXPECT_EQ(status, PCXREAD_ERR_IO);
    // A page over the limits is refused before its buffer is taken: 16000 x 16000 RGBA would be
    // a gigabyte for a file of a few hundred bytes.
    // Named for the process: other builds of these tests may run at the same time.
    const std::string huge =
        (fs::temp_directory_path() / ("pcxread-load-huge-" + std::to_string(ProcessId()) + ".pcx")).string();
    ASSERT_TRUE(WriteFile(huge, PcxFile(PcxFields{.Xmax = 15999, .Ymax = 15999}, {Bytes(16000, 0)})));
    EXPECT_EQ(pcxread_load_path(huge.c_str(), 0, PCXREAD_FORM_RGBA8, &width, &height, &status), nullptr);
    EXPECT_EQ(status, PCXREAD_ERR_LIMIT);
    fs::remove(huge);
    // The memory form, with the same limits.
    const Bytes rings = ReadFileBytes(SamplesDir() / "mono-rings.pcx");
    uint32_t memoryWidth = 0, memoryHeight = 0;
    pixels = pcxread_load_path((SamplesDir() / "mono-rings.pcx").string().c_str(), 0, PCXREAD_FORM_GRAY8, &width,
                               &height, &status);
    uint8_t* fromMemory =
        pcxread_load_memory(rings.data(), rings.size(), 0, PCXREAD_FORM_GRAY8, &memoryWidth, &memoryHeight, &status);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(status, PCXREAD_OK);
    EXPECT_EQ(std::make_pair(memoryWidth, memoryHeight), std::make_pair(width, height));
    EXPECT_EQ(Bytes(fromMemory, fromMemory + size_t(width) * height), Bytes(pixels, pixels + size_t(width) * height));
    pcxread_free(fromMemory);
    pcxread_free(pixels);
    const Bytes hugeFile = PcxFile(PcxFields{.Xmax = 15999, .Ymax = 15999}, {Bytes(16000, 0)});
    EXPECT_EQ(pcxread_load_memory(hugeFile.data(), hugeFile.size(), 0, PCXREAD_FORM_RGBA8, &width, &height, &status),
              nullptr);
    EXPECT_EQ(status, PCXREAD_ERR_LIMIT);
    EXPECT_EQ(pcxread_load_memory(nullptr, 10, 0, PCXREAD_FORM_RGBA8, &width, &height, &status), nullptr);
    EXPECT_EQ(status, PCXREAD_ERR_ARGUMENT);
    // One number, set in CMake, reaches the headers' macros and the library alike.
    EXPECT_STREQ(pcxread_version(), PCXREAD_TEST_VERSION);
    EXPECT_EQ(std::to_string(PCXFILTER_VERSION_MAJOR) + "." + std::to_string(PCXFILTER_VERSION_MINOR) + "." +
                  std::to_string(PCXFILTER_VERSION_PATCH),
              PCXREAD_TEST_VERSION);
}

// A record with room after it, as a caller built against a later pcxread with one more field
// would pass it.
template <typename Record>
struct Grown {
    Record R;
    uint8_t Newer[16];
};

// The library reads and writes each record only within the struct_size the caller gives:
// too small is refused before anything is read or written, a newer caller's fields this
// library does not know are zeroed (page info, report) or must be left zero (options).
TEST(Pcxread, RecordsStayWithinTheirStructSize)
{
    const Bytes file = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256());
    Reader reader;
    ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), nullptr, &reader.R), PCXREAD_OK);
    const uint32_t infoSize10 = offsetof(pcxread_page_info, resolution_y) + sizeof(uint16_t);

    struct InfoCase {
        const char* name;
        uint32_t size;
        pcxread_status status;
        size_t written;             // the call may change the bytes before this one, struct_size not
    };
    const InfoCase infoCases[] = {
        {"zero", 0, PCXREAD_ERR_ARGUMENT, 0},
        {"one byte short of 1.0", infoSize10 - 1, PCXREAD_ERR_ARGUMENT, 0},
        {"never set: the stack's leftovers", 0xEEEEEEEEu, PCXREAD_ERR_ARGUMENT, 0},
        {"1.0 without its tail padding", infoSize10, PCXREAD_OK, infoSize10},
        {"a newer caller's", sizeof(Grown<pcxread_page_info>), PCXREAD_OK, sizeof(Grown<pcxread_page_info>)},
    };
    for (const InfoCase& c : infoCases) {
        SCOPED_TRACE(c.name);
        Grown<pcxread_page_info> grown;
        std::memset(&grown, 0xEE, sizeof grown);
        grown.R.struct_size = c.size;
        EXPECT_EQ(pcxread_get_page_info(reader.R, 0, &grown.R), c.status);
        EXPECT_EQ(grown.R.struct_size, c.size);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&grown);
        for (size_t at = std::max<size_t>(c.written, sizeof(uint32_t)); at < sizeof grown; ++at)
            ASSERT_EQ(bytes[at], 0xEE) << "byte " << at;
        if (c.status != PCXREAD_OK) {
            EXPECT_EQ(pcxread_row_bytes(&grown.R, PCXREAD_FORM_NATIVE), 0u);
            EXPECT_NE(std::string(pcxread_message(reader.R)).find("pcxread_page_info.struct_size"), std::string::npos)
                << pcxread_message(reader.R);
            continue;
        }
        EXPECT_EQ(grown.R.width, 4u);
        EXPECT_EQ(pcxread_row_bytes(&grown.R, PCXREAD_FORM_NATIVE), 4u);
        if (c.written == sizeof grown) {
            EXPECT_EQ(Bytes(grown.Newer, grown.Newer + sizeof grown.Newer), Bytes(16, 0));
        }
    }

    Bytes pixels(8, 0xEE);
    Grown<pcxread_report> report;
    std::memset(&report, 0xEE, sizeof report);
    report.R.struct_size = 0;
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, pixels.data(), 0, pixels.size(), &report.R),
              PCXREAD_ERR_ARGUMENT);
    EXPECT_EQ(pixels, Bytes(8, 0xEE));
    EXPECT_EQ(report.R.rows_delivered, 0xEEEEEEEEu);
    EXPECT_EQ(pcxread_decode_rows(reader.R, 0, PCXREAD_FORM_INDEXED8, KeepRow, nullptr, &report.R),
              PCXREAD_ERR_ARGUMENT);
    EXPECT_NE(std::string(pcxread_message(reader.R)).find("pcxread_report.struct_size 0"), std::string::npos);
    report.R.struct_size = sizeof report;
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, pixels.data(), 0, pixels.size(), &report.R),
              PCXREAD_OK);
    EXPECT_EQ(report.R.rows_delivered, 2u);
    EXPECT_EQ(report.R.struct_size, sizeof report);
    EXPECT_EQ(Bytes(report.Newer, report.Newer + sizeof report.Newer), Bytes(16, 0));
    // A 1.0 caller's report: the fields appended since are left as they are.
    std::memset(&report, 0xEE, sizeof report);
    report.R.struct_size = 16;
    EXPECT_EQ(pcxread_decode(reader.R, 0, PCXREAD_FORM_INDEXED8, pixels.data(), 0, pixels.size(), &report.R),
              PCXREAD_OK);
    EXPECT_EQ(report.R.rows_delivered, 2u);
    const auto* reportBytes = reinterpret_cast<const uint8_t*>(&report);
    for (size_t at = 16; at < sizeof report; ++at)
        ASSERT_EQ(reportBytes[at], 0xEE) << "byte " << at;

    // Options: too small is refused without a look at the rest (error_message neither); a
    // newer record is fine while its unknown fields keep their defaults, refused once one is set.
    char message[128] = "untouched";
    Grown<pcxread_options> options;
    pcxread_init_options(&options.R, sizeof options);
    EXPECT_EQ(options.R.struct_size, sizeof options);
    options.R.error_message = message;
    options.R.error_message_size = sizeof message;
    pcxread* opened = nullptr;
    for (uint32_t small : {0u, uint32_t(sizeof(pcxread_options) - 1)}) {
        options.R.struct_size = small;
        EXPECT_EQ(pcxread_open_memory(file.data(), file.size(), &options.R, &opened), PCXREAD_ERR_ARGUMENT);
        EXPECT_EQ(opened, nullptr);
        EXPECT_STREQ(message, "untouched");
    }
    options.R.struct_size = sizeof options;
    ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), &options.R, &opened), PCXREAD_OK);
    pcxread_close(opened);
    options.Newer[3] = 1;
    EXPECT_EQ(pcxread_open_memory(file.data(), file.size(), &options.R, &opened), PCXREAD_ERR_ARGUMENT);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(std::string(message).rfind("pcxread_options sets byte 59 of 72", 0), 0u) << message;
}

// What page info tells beyond the pixels: the stored window, where the palette came from, the
// layout in words and the resolution to show the page at.
TEST(Pcxread, PageInfoDescribesTheStoredPage)
{
    struct InfoCase {
        const char* name;
        Bytes file;
        pcxread_palette_source source;
        const char* layout;
        uint16_t window[4];         // xmin, ymin, xmax, ymax
        uint16_t resolution[2];
    };
    const Bytes twoLines = Bytes(4, 0);
    const InfoCase cases[] = {
        {"256 colours after the lines",
         PcxFile(PcxFields{.Xmin = 2, .Ymin = 3, .Xmax = 5, .Ymax = 4, .HDpi = 300, .VDpi = 150},
                 {twoLines, twoLines}, DistinctPalette256()),
         PCXREAD_PALETTE_TRAILING256, "8 bits in 1 plane", {2, 3, 5, 4}, {300, 150}},
        {"Version 3: the built-in sixteen, one dpi missing",
         PcxFile(PcxFields{.Version = 3, .BitsPerPlane = 4, .Ymax = 0, .VDpi = 0}, {Bytes(2, 0)}),
         PCXREAD_PALETTE_DEFAULT16, "4 bits in 1 plane", {0, 0, 3, 0}, {0, 0}},
        {"sixteen from the header",
         PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0, .NPlanes = 4}, {Bytes(8, 0)}),
         PCXREAD_PALETTE_HEADER16, "1 bit in 4 planes", {0, 0, 7, 0}, {72, 72}},
        {"eight built in",
         PcxFile(PcxFields{.Version = 3, .BitsPerPlane = 1, .Xmax = 7, .Ymax = 0, .NPlanes = 3}, {Bytes(6, 0)}),
         PCXREAD_PALETTE_EIGHT, "1 bit in 3 planes", {0, 0, 7, 0}, {72, 72}},
        {"mono has none", PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 7, .Ymax = 0}, {Bytes(2, 0)}),
         PCXREAD_PALETTE_NONE, "1 bit in 1 plane", {0, 0, 7, 0}, {72, 72}},
        {"Ami Pro Snapshot: 256 built in, no window, no resolution",
         AmiFile(AmiFields{}, {twoLines, twoLines}), PCXREAD_PALETTE_FIXED256, "8 bits in 1 plane",
         {0, 0, 0, 0}, {0, 0}},
        {"Ami Pro Snapshot, 4 bits: no colours sent",
         AmiFile(AmiFields{.BitsPerPlane = 4}, {Bytes(2, 0), Bytes(2, 0)}), PCXREAD_PALETTE_NONE,
         "4 bits in 1 plane", {0, 0, 0, 0}, {0, 0}},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        ASSERT_EQ(pcxread_open_memory(c.file.data(), c.file.size(), nullptr, &reader.R), PCXREAD_OK);
        pcxread_page_info info;
        std::memset(&info, 0xEE, sizeof info);
        pcxread_init_page_info(&info);
        ASSERT_EQ(pcxread_get_page_info(reader.R, 0, &info), PCXREAD_OK) << pcxread_message(reader.R);
        EXPECT_EQ(info.palette_source, c.source);
        EXPECT_STREQ(info.layout, c.layout);
        EXPECT_EQ(Bytes(info.layout + std::strlen(info.layout), info.layout + sizeof info.layout),
                  Bytes(sizeof info.layout - std::strlen(info.layout), 0));     // no stale bytes
        const uint16_t window[4] = {info.xmin, info.ymin, info.xmax, info.ymax};
        EXPECT_EQ(std::vector<uint16_t>(window, window + 4), std::vector<uint16_t>(c.window, c.window + 4));
        EXPECT_EQ(info.resolution_x, c.resolution[0]);
        EXPECT_EQ(info.resolution_y, c.resolution[1]);
    }
}

// A caller's stream that fails as a disk or a connection does part way: every read reaching
// FailFrom delivers the bytes before it, then fails with EIO; tells and seeks fail from their
// FailTellAt-th and FailSeekAt-th call on (0: never).
struct FailingBlock {
    Block Data;
    int64_t FailFrom;
    uint32_t FailTellAt, FailSeekAt;
    uint32_t Tells, Seeks;
};

int64_t FailingRead(void* user, void* buffer, size_t size)
{
    FailingBlock* f = static_cast<FailingBlock*>(user);
    if (f->Data.Position >= f->FailFrom) {
        errno = EIO;
        return -1;
    }
    return BlockRead(&f->Data, buffer, std::min<size_t>(size, size_t(f->FailFrom - f->Data.Position)));
}

int FailingSeek(void* user, int64_t offset, int whence)
{
    FailingBlock* f = static_cast<FailingBlock*>(user);
    if (f->FailSeekAt != 0 && ++f->Seeks >= f->FailSeekAt) {
        errno = ESPIPE;
        return -1;
    }
    return BlockSeek(&f->Data, offset, whence);
}

int64_t FailingTell(void* user)
{
    FailingBlock* f = static_cast<FailingBlock*>(user);
    if (f->FailTellAt != 0 && ++f->Tells >= f->FailTellAt)
        return -1;          // no errno: the routine's failure is named instead
    return BlockTell(&f->Data);
}

// A failed read, seek or tell is an I/O failure with its reason, wherever it comes: never an
// end of the data (rows "missing", a palette not found, a DCX table cut short), also when
// strict; and the rows before the failure are the only ones a row callback sees.
TEST(Pcxread, FailingStreamsAreIoFailures)
{
    const Bytes lines = {1, 2, 3, 4};
    const Bytes eight = PcxFile(PcxFields{.Ymax = 7}, std::vector<Bytes>(8, lines), DistinctPalette256());
    const int64_t paletteAt = int64_t(eight.size()) - 769;
    const Bytes dcx = DcxFile({eight, eight});
    struct FailCase {
        const char* name;
        const Bytes* file;
        int64_t failFrom;
        uint32_t failTellAt, failSeekAt;
        bool opens;                 // else the open fails, with message
        const char* message;
    };
    const FailCase cases[] = {
        {"a read inside the rows", &eight, 128 + 9, 0, 0, true, "cannot read: Input/output error"},
        {"a read of the trailing palette", &eight, paletteAt + 1, 0, 0, true, "cannot read: Input/output error"},
        // Identification reads the whole header: the open meets the failure.
        {"a read inside the header", &eight, 64, 0, 0, false, "cannot read: Input/output error"},
        {"a read of the DCX page table", &dcx, 6, 0, 0, false, "cannot read: Input/output error"},
        {"a read of the first bytes", &eight, 0, 0, 0, false, "cannot read: Input/output error"},
        {"every tell", &eight, INT64_MAX, 1, 0, false, "cannot tell the position: the tell routine failed"},
        {"the tells after opening", &eight, INT64_MAX, 3, 0, true, "cannot tell the position: the tell routine failed"},
        {"the seeks after opening", &eight, INT64_MAX, 0, 6, true, "cannot seek: Illegal seek"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(strict ? "strict" : "lenient");
            FailingBlock failing = {{c.file, 0}, c.failFrom, c.failTellAt, c.failSeekAt, 0, 0};
            const pcxread_io io = {FailingRead, FailingSeek, FailingTell, &failing};
            char message[128] = "";
            pcxread_options options;
            pcxread_default_options(&options);
            options.flags = strict ? PCXREAD_STRICT : 0;
            options.error_message = message;
            options.error_message_size = sizeof message;
            Reader reader;
            const pcxread_status opened = pcxread_open_callbacks(&io, &options, &reader.R);
            if (!c.opens) {
                EXPECT_EQ(opened, PCXREAD_ERR_IO);
                EXPECT_STREQ(message, c.message);
                continue;
            }
            ASSERT_EQ(opened, PCXREAD_OK) << message;
            pcxread_page_info info;
            pcxread_init_page_info(&info);
            pcxread_status status = pcxread_get_page_info(reader.R, 0, &info);
            if (status == PCXREAD_OK) {
                Rows rows = {};
                status = pcxread_decode_rows(reader.R, 0, PCXREAD_FORM_INDEXED8, KeepRow, &rows, nullptr);
                for (const Bytes& row : rows.Got)
                    EXPECT_EQ(row, lines);  // nothing made up after the failure
            }
            EXPECT_EQ(status, PCXREAD_ERR_IO);
            EXPECT_STREQ(pcxread_message(reader.R), c.message);
        }
    }
}

#if !defined(_WIN32)
// The module is loaded once per process and kept: a program that reads one file after another
// does not load and unload it for each (a copy at a path of its own, so that no other loading
// of this process holds it).
TEST(Pcxread, TheModuleStaysLoadedOnceNoReaderIsOpen)
{
    const fs::path copy = fs::temp_directory_path() / ("pcxread-kept-module-" + std::to_string(ProcessId()) + ".so");
    fs::copy_file(PCXREAD_TEST_MODULE, copy, fs::copy_options::overwrite_existing);
    ASSERT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    const Bytes file = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    pcxread_options options;
    pcxread_default_options(&options);
    const std::string path = copy.string();
    options.module_path = path.c_str();
    for (int round = 0; round < 2; ++round) {
        Reader reader;
        ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), &options, &reader.R), PCXREAD_OK);
        pcxread_status status;
        EXPECT_EQ(DecodeAll(reader.R, 0, PCXREAD_FORM_INDEXED8, &status), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    void* kept = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(kept, nullptr) << "closing the last reader unloaded the module";
    if (kept != nullptr)
        dlclose(kept);
    fs::remove(copy);
}
#endif

} // namespace
