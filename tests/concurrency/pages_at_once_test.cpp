// What converting and checking the pages of one file at once rest on, with ThreadSanitizer
// watching in the tsan build: readers of the same file (by path and in memory) decoding, or
// validating, different pages at once give the rows and findings one reader gives; PNG and TIFF
// encoders sharing one piece pool (its threads, their callers', or threads the run lends) write
// the bytes each writes alone, an abandoned one included; and the page pipeline hands its items
// over in order, within its window, each worked on once, also when stopped early, its workers
// out of items lent until the last one out calls them back.
#include "page_pipeline.h"
#include "piece_pool.h"
#include "png_encoder.h"
#if PCXHOST_ARCHIVE
#include "tiff_writer.h"
#endif

#include "fixtures.h"
#include "pcxread/pcxread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pcxhost;
namespace fs = std::filesystem;

uint64_t Fold(uint64_t hash, uint64_t value) { return (hash ^ value) * 1099511628211ull; }

// Twelve pages of four layouts (1-bit, 4-bit in planes, 8-bit with a palette, 24-bit), each
// of its own size and pixels, so that a row of the wrong page or a mixed-up reader shows.
std::vector<Bytes> ManyPages()
{
    std::vector<Bytes> pages;
    for (int p = 0; p < 12; ++p) {
        PcxFields fields;
        fields.Xmax = int16_t(40 + 13 * p);
        fields.Ymax = int16_t(30 + 7 * p);
        const int layout = p % 4;
        fields.BitsPerPlane = layout == 0 || layout == 1 ? 1 : 8;
        fields.NPlanes = layout == 1 ? 4 : layout == 3 ? 3 : 1;
        const uint32_t most = layout == 0 ? 1 : layout == 1 ? 15 : layout == 2 ? 255 : 0xFFFFFF;
        std::vector<std::vector<uint32_t>> rows(size_t(fields.Ymax) + 1,
                                                std::vector<uint32_t>(size_t(fields.Xmax) + 1));
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                rows[y][x] = uint32_t((x * 7 + y * 3 + size_t(p) * 11) * 2654435761u) % (most + 1);
        pages.push_back(layout == 2 ? PcxFromPixels(fields, rows, DistinctPalette256())
                                    : PcxFromPixels(fields, rows));
    }
    return pages;
}

Bytes ManyPageDcx() { return DcxFile(ManyPages()); }

int FoldRow(void* context, uint32_t y, const uint8_t* row, size_t bytes)
{
    uint64_t& hash = *static_cast<uint64_t*>(context);
    hash = Fold(hash, y);
    for (size_t i = 0; i < bytes; ++i)
        hash = Fold(hash, row[i]);
    return 0;
}

uint64_t PageHash(pcxread* reader, uint32_t page)
{
    uint64_t hash = Fold(14695981039346656037ull, page);
    pcxread_report report;
    pcxread_init_report(&report);
    const pcxread_status status =
        pcxread_decode_rows(reader, page, PCXREAD_FORM_RGBA8, FoldRow, &hash, &report);
    return Fold(Fold(hash, uint64_t(status)), report.rows_delivered);
}

pcxread* OpenReader(bool byPath, const std::string& path, const Bytes& bytes)
{
    pcxread* reader = nullptr;
    const pcxread_status status = byPath ? pcxread_open_path(path.c_str(), nullptr, &reader)
                                         : pcxread_open_memory(bytes.data(), bytes.size(), nullptr, &reader);
    return status == PCXREAD_OK ? reader : nullptr;
}

// Eight threads, each with a reader of its own, half by path and half in memory over the same
// bytes, each going through items 0 to count - 1 rounds times from a different one (stride
// apart), so that every item is worked on by several readers at once; same(reader, item): the
// item came out as one reader alone gives it.
void ExpectSameOnReadersAtOnce(const std::string& path, const Bytes& bytes, uint32_t count, int rounds,
                               uint32_t stride, const std::function<bool(pcxread*, uint32_t)>& same)
{
    constexpr int Readers = 8;
    std::atomic<int> mismatches{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Readers; ++t)
        threads.emplace_back([&, t] {
            pcxread* reader = OpenReader(t % 2 == 0, path, bytes);
            if (reader == nullptr) {
                ++failures;
                return;
            }
            for (int round = 0; round < rounds; ++round)
                for (uint32_t k = 0; k < count; ++k)
                    if (!same(reader, (k + uint32_t(t) * stride + uint32_t(round)) % count))
                        ++mismatches;
            pcxread_close(reader);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Concurrency, ReadersOfOneFileDecodeDifferentPagesAtOnce)
{
    const Bytes dcx = ManyPageDcx();
    const std::string path = (fs::temp_directory_path() /
                              ("pcxfilter-pages-" + std::to_string(getpid()) + ".dcx")).string();
    ASSERT_TRUE(WriteFile(path, dcx));
    pcxread* alone = OpenReader(true, path, dcx);
    ASSERT_NE(alone, nullptr);
    const uint32_t pages = pcxread_page_count(alone);
    ASSERT_EQ(pages, 12u);
    std::vector<uint64_t> expected;
    for (uint32_t page = 0; page < pages; ++page)
        expected.push_back(PageHash(alone, page));
    pcxread_close(alone);

    ExpectSameOnReadersAtOnce(path, dcx, pages, 6, 5, [&](pcxread* reader, uint32_t page) {
        return PageHash(reader, page) == expected[page];
    });
    fs::remove(path);
}

// The findings of the reader's last validation (part), one line each.
std::string FindingText(pcxread* reader, pcxread_status status)
{
    std::string text = std::to_string(int(status)) + "\n";
    for (uint32_t i = 0; i < pcxread_finding_count(reader); ++i) {
        pcxread_finding f = {};
        f.struct_size = sizeof f;
        if (pcxread_get_finding(reader, i, &f) == PCXREAD_OK)
            text += std::string(f.code) + " " + std::to_string(f.page) + " " + f.message + "\n";
    }
    return text;
}

TEST(Concurrency, ReadersOfOneFileValidateDifferentPagesAtOnce)
{
    // The many pages, then one with findings of its own (a line length too long, no
    // resolution, bytes after the picture), and the first page listed again.
    std::vector<Bytes> pages = ManyPages();
    pages.push_back(PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 15, .HDpi = 0, .VDpi = 0, .BytesPerLine = 6},
                            {Bytes(6, 0x0F), Bytes(6, 0xF0)}));
    pages.back().insert(pages.back().end(), 9, 0x20);
    Bytes dcx;
    AppendDword(dcx, DcxLeadingNumber);
    const uint32_t first = uint32_t(4 + 4 * (pages.size() + 2));
    uint32_t offset = first;
    for (const Bytes& page : pages) {
        AppendDword(dcx, offset);
        offset += uint32_t(page.size());
    }
    AppendDword(dcx, first);
    AppendDword(dcx, 0);
    for (const Bytes& page : pages)
        dcx.insert(dcx.end(), page.begin(), page.end());

    const std::string path = (fs::temp_directory_path() /
                              ("pcxfilter-check-" + std::to_string(getpid()) + ".dcx")).string();
    ASSERT_TRUE(WriteFile(path, dcx));
    pcxread* alone = OpenReader(true, path, dcx);
    ASSERT_NE(alone, nullptr);
    const uint32_t parts = pcxread_page_count(alone) + 2;
    ASSERT_EQ(parts, 16u);
    std::vector<std::string> expected;
    std::string joined = "0\n";
    for (uint32_t part = 0; part < parts; ++part) {
        expected.push_back(FindingText(alone, pcxread_validate_part(alone, part, nullptr)));
        joined += expected.back().substr(2);
    }
    EXPECT_EQ(FindingText(alone, pcxread_validate(alone, nullptr)), joined);
    pcxread_close(alone);
    EXPECT_NE(joined.find("data-after-picture 13"), std::string::npos) << joined;
    EXPECT_NE(joined.find("dcx-page-repeated 14"), std::string::npos) << joined;

    ExpectSameOnReadersAtOnce(path, dcx, parts, 3, 3, [&](pcxread* reader, uint32_t part) {
        return FindingText(reader, pcxread_validate_part(reader, part, nullptr)) == expected[part];
    });
    fs::remove(path);
}

// Rows with runs and noise, different for each seed.
std::vector<uint8_t> NoisyRows(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> rows(bytes);
    uint32_t noise = 777u + seed;
    for (size_t i = 0; i < rows.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        rows[i] = (i / 300) % 3 == 0 ? uint8_t(noise >> 24) : uint8_t(i / 97);
    }
    return rows;
}

// A page for the PNG encoder, in PNG packing for its layout.
struct EncodeCase {
    PngImage Image;
    PngLevel Level;
    std::vector<uint8_t> Rows;
    size_t RowBytes;
};

EncodeCase MakeCase(int n)
{
    static const PngRgb palette[16] = {};
    const PngColor colors[] = {PngColor::Rgb, PngColor::Gray, PngColor::Palette, PngColor::Rgba};
    const PngColor color = colors[n % 4];
    const int depth = color == PngColor::Gray ? 1 : color == PngColor::Palette ? 4 : 8;
    const uint32_t width = 97 + 31 * uint32_t(n), height = 60 + 9 * uint32_t(n);
    const size_t bits = color == PngColor::Rgb ? 24 : color == PngColor::Rgba ? 32 : size_t(depth);
    EncodeCase c = {{width, height, color, depth, color == PngColor::Palette ? palette : nullptr,
                     color == PngColor::Palette ? 16 : 0},
                    PngLevel(n % 3), {}, (size_t(width) * bits + 7) / 8};
    c.Rows = NoisyRows(c.RowBytes * height, uint32_t(n));
    return c;
}

// The file the encoder writes for the case; rowsGiven < height: abandoned after that many.
std::vector<uint8_t> Encode(const EncodeCase& c, const PieceShare& share, uint32_t rowsGiven)
{
    std::FILE* out = std::tmpfile();
    if (out == nullptr)
        return {};
    std::string error;
    // Small pieces, so that each page has many in flight on the shared threads.
    PngEncoder* encoder = BeginPng(out, c.Image, {c.Level, 4, 1500, share}, &error);
    std::vector<uint8_t> bytes;
    if (encoder != nullptr) {
        for (uint32_t y = 0; y < rowsGiven; ++y)
            WritePngRow(encoder, c.Rows.data() + size_t(y) * c.RowBytes, &error);
        if (rowsGiven < c.Image.Height) {
            AbandonPng(encoder);
        } else if (FinishPng(encoder, &error)) {
            bytes.resize(size_t(std::ftell(out)));
            std::rewind(out);
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), out));
        }
    }
    std::fclose(out);
    return bytes;
}

#if PCXHOST_ARCHIVE
// A page for the TIFF encoder: 1-bit pages in G4 bands, 8-bit gray in deflate strips.
struct TiffCase {
    ArchivePage Page;
    TiffCompression Compression;
    std::vector<uint8_t> Rows;
};

TiffCase MakeTiffCase(int n)
{
    TiffCase c = {};
    const bool fax = n % 2 == 0;
    c.Page.Width = fax ? 1728 : 1500;
    c.Page.Height = uint32_t(fax ? 500 + 100 * n : 400 + 50 * n);
    c.Page.Kind = fax ? PCXREAD_KIND_MONO : PCXREAD_KIND_GRAY;
    c.Page.Bits = fax ? 1 : 8;
    c.Page.Dpi = {200, 200, true};
    c.Compression = fax ? TiffCompression::G4 : TiffCompression::Deflate;
    c.Rows = NoisyRows((size_t(c.Page.Width) * c.Page.Bits + 7) / 8 * c.Page.Height, uint32_t(n));
    return c;
}

// The page's strips, with their lengths after them; rowsGiven < height: abandoned.
std::vector<uint8_t> EncodeTiff(const TiffCase& c, const PieceShare& share, uint32_t rowsGiven)
{
    std::string error;
    TiffPageEncoder* encoder = BeginTiffPage(c.Page, c.Compression, &error, 1, share);
    const size_t rowBytes = (size_t(c.Page.Width) * c.Page.Bits + 7) / 8;
    for (uint32_t y = 0; encoder != nullptr && y < rowsGiven; ++y)
        WriteTiffRow(encoder, c.Rows.data() + size_t(y) * rowBytes, &error);
    TiffEncodedPage encoded;
    if (encoder == nullptr || rowsGiven < c.Page.Height) {
        AbandonTiffPage(encoder);
        return {};
    }
    if (!FinishTiffPage(encoder, &encoded, &error))
        return {};
    for (const uint64_t bytes : encoded.StripBytes)
        for (int shift = 0; shift < 64; shift += 8)
            encoded.Data.push_back(uint8_t(bytes >> shift));
    return encoded.Data;
}
#endif

// PNG pages, and TIFF pages where this build writes them, encoded at once on one pool, each
// page at its place in the queue, write what each writes alone. The pool as a run has it: its
// threads started as pieces wait; or none of its own, every core held by the run's threads, so
// that pieces are compressed by their encoders' callers (a TIFF page's any page's, a PNG
// page's its own) or, while they are lent, by threads of the run with nothing else to do.
TEST(Concurrency, EncodersSharingAPoolWriteWhatEachWritesAlone)
{
    struct Page {
        std::function<std::vector<uint8_t>(const PieceShare&, bool whole)> Encode;
        std::vector<uint8_t> Alone;
    };
    std::vector<Page> pages;
    for (int n = 0; n < 8; ++n) {
        const EncodeCase c = MakeCase(n);
        pages.push_back({[c](const PieceShare& share, bool whole) {
            return Encode(c, share, whole ? c.Image.Height : c.Image.Height / 2);
        }, {}});
    }
#if PCXHOST_ARCHIVE
    for (int n = 0; n < 4; ++n) {
        const TiffCase c = MakeTiffCase(n);
        pages.push_back({[c](const PieceShare& share, bool whole) {
            return EncodeTiff(c, share, whole ? c.Page.Height : c.Page.Height / 2);
        }, {}});
    }
#endif
    for (size_t n = 0; n < pages.size(); ++n) {
        pages[n].Alone = pages[n].Encode({}, true);
        ASSERT_FALSE(pages[n].Alone.empty()) << "page " << n;
    }
    struct PoolCase {
        const char* Name;
        int Threads;
        int Held;                   // cores held by the run: Threads, none of the pool's own
        int Lent;                   // threads lent while the encoders run
    };
    const PoolCase pools[] = {
        {"threads of their own", 3, 0, 0},
        {"every core held", 3, 3, 0},
        {"every core held, threads lent", 4, 4, 3},
    };
    for (const PoolCase& c : pools) {
        SCOPED_TRACE(c.Name);
        PiecePool* pool = StartPiecePool(c.Threads);
        HoldPoolCores(pool, c.Held);
        PieceLoan loan = {};
        std::vector<std::thread> lent;
        for (int l = 0; l < c.Lent; ++l)
            lent.emplace_back([&] { LendThread(pool, &loan); });
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 3; ++round)
                    for (size_t k = 0; k < pages.size(); ++k) {
                        const size_t n = (k + size_t(t + round)) % pages.size();
                        const PieceShare share = {pool, uint32_t(n % 5)};
                        // One thread gives up half-way through each of its pages: the others'
                        // bytes must not change, and its pieces must leave the pool.
                        if (t == 5)
                            pages[n].Encode(share, false);
                        else if (pages[n].Encode(share, true) != pages[n].Alone)
                            ++mismatches;
                    }
            });
        for (std::thread& thread : threads)
            thread.join();
        // The lent threads come back once the loan ends; one lent after that returns at once.
        EndLoan(pool, &loan);
        for (std::thread& thread : lent)
            thread.join();
        LendThread(pool, &loan);
        HoldPoolCores(pool, -c.Held);
        StopPiecePool(pool);
        EXPECT_EQ(mismatches.load(), 0);
    }
}

TEST(Concurrency, PagePipelineTakesInOrderWithinItsWindow)
{
    struct WindowCase {
        const char* Name;
        int Threads;
        uint64_t Bytes;
        std::vector<uint64_t> Sizes;
        uint32_t StopAfter;         // items taken before stopping; the count: none
    };
    const std::vector<uint64_t> even(40, 10), uneven = {50, 1, 1, 1, 90, 1, 1, 1, 1, 30, 30, 30, 1, 1};
    const WindowCase cases[] = {
        {"one worker", 1, 1000, even, 40},
        {"many workers", 6, 1000, even, 40},
        {"bytes bound the window", 6, 25, even, 40},
        {"a page larger than the window", 4, 40, uneven, 14},
        {"more workers than pages", 16, 1000, {5, 5, 5}, 3},
        {"no pages", 4, 1000, {}, 0},
        {"stopped early", 5, 1000, even, 7},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint32_t count = uint32_t(c.Sizes.size());
        std::vector<std::atomic<int>> runs(count);
        std::atomic<uint32_t> taken{0};
        std::atomic<int> outOfWindow{0}, badWorker{0};
        std::mutex order;
        std::vector<uint32_t> busyWorkers;
        // A worker out of items lends itself until the last one out recalls them all.
        std::mutex idleLock;
        std::condition_variable recalled;
        int lends = 0, recalls = 0;
        const IdleThreads idle = {
            [&] {
                std::unique_lock<std::mutex> hold(idleLock);
                ++lends;
                recalled.wait(hold, [&] { return recalls > 0; });
            },
            [&] {
                std::lock_guard<std::mutex> hold(idleLock);
                ++recalls;
                recalled.notify_all();
            }};
        PagePipeline* pipeline = StartPages(c.Sizes, {c.Threads, c.Bytes}, [&](uint32_t item, int worker) {
            // The consumer counts an item just after it is handed over: one behind at most.
            const uint32_t waitingFrom = taken.load();
            uint64_t bytes = 0;
            for (uint32_t i = waitingFrom + 1; i <= item; ++i)
                bytes += c.Sizes[i];
            if (item >= waitingFrom + 1 + 2 * uint32_t(c.Threads) ||
                (item > waitingFrom + 1 && bytes > c.Bytes + c.Sizes[waitingFrom]))
                ++outOfWindow;
            {
                std::lock_guard<std::mutex> hold(order);
                for (uint32_t busy : busyWorkers)
                    badWorker += busy == uint32_t(worker) ? 1 : 0;
                busyWorkers.push_back(uint32_t(worker));
            }
            if (worker < 0 || worker >= c.Threads)
                ++badWorker;
            std::this_thread::sleep_for(std::chrono::microseconds(50 * ((item * 7) % 5)));
            ++runs[item];
            std::lock_guard<std::mutex> hold(order);
            busyWorkers.erase(std::find(busyWorkers.begin(), busyWorkers.end(), uint32_t(worker)));
        }, idle);
        uint32_t item = 0, expectNext = 0;
        while (expectNext < c.StopAfter && TakeNextPage(pipeline, &item)) {
            EXPECT_EQ(item, expectNext);
            EXPECT_EQ(runs[item].load(), 1) << "item " << item << " handed over before it was done";
            ++expectNext;
            taken = expectNext;
        }
        EXPECT_EQ(expectNext, c.StopAfter);
        if (c.StopAfter == count) {
            EXPECT_FALSE(TakeNextPage(pipeline, &item));
        }
        uint32_t begun = 0;
        StopPages(pipeline, &begun);
        EXPECT_GE(begun, c.StopAfter);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), i < begun ? 1 : 0) << "item " << i;
        EXPECT_EQ(outOfWindow.load(), 0);
        EXPECT_EQ(badWorker.load(), 0) << "a worker ran two items at once, or is out of range";
        const int workers = std::min(c.Threads, int(count));
        EXPECT_EQ(lends, workers > 0 ? workers - 1 : 0);
        EXPECT_EQ(recalls, workers > 0 ? 1 : 0);
    }
}

} // namespace
