// Where a PNG writer's time goes, per layout: each stage alone (copying the rows, each filter,
// the compressors at their levels, the zlib read-back that once joined groups and the walk that
// joins them now, the checksums), then the whole encoder at each level and thread count, and
// libpng writing the same image. The rows are the anchor files' first pages, decoded once
// through libpcxread in the form pcxhost convert takes them, their PNG form chosen as it
// chooses; the directory comes from PCXBENCH_ANCHORS (made by make_anchor_files). Counters:
// bytes/s of filtered row data (what PNG compresses), and for compressors and writers the
// output size in bytes.
#include "deflate_blocks.h"
#include "libpng_writer.h"
#include "page_png.h"
#include "png_encoder.h"
#include "png_filters.h"

#include "pcxread/pcxread.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pcxhost;

// One anchor file and what the benchmarks need from its first page. Load fills it before any
// benchmark is registered; the benchmarks then only read it, so each of them sees the same bytes
// whatever order they run in.
struct Layout {
    const char* File;
    const char* Name;               // benchmark label
    // Set as the last step of Load. RegisterAll skips an entry without it, so buffers half filled
    // by a failed Load are never measured.
    bool Loaded;
    pcxread_page_info Info;         // of the first page
    std::vector<uint8_t> Pixels;    // its rows as delivered (the native form)
    // Also the distance from one row to the next in Pixels: rows are packed, so row y starts at y
    // * RowBytes and the row before it is RowBytes earlier.
    size_t RowBytes;
    uint32_t Lines;
    PngImage Image;
    std::vector<PngRgb> Colors;
    // One filter byte and RowBytes bytes for each line, back to back: 3 lines of 300 bytes take 3
    // * 301 = 903 bytes. The compressors and checksums run over this, and its size is the byte
    // count of every benchmark.
    std::vector<uint8_t> Filtered;  // the rows as the default level filters them
};

// The entries are filled by position, so a new field in Layout needs its place here too.
// Benchmarks keep pointers to these elements until they run, which a fixed array at namespace
// scope allows.
Layout Layouts[] = {
    {"photo-24.pcx", "photo24", false, {}, {}, 0, 0, {}, {}, {}},
    {"mixed-8.pcx", "mixed8", false, {}, {}, 0, 0, {}, {}, {}},
    {"a4-600dpi-1.pcx", "a4mono", false, {}, {}, 0, 0, {}, {}, {}},
    {"ega-4x1.pcx", "ega4", false, {}, {}, 0, 0, {}, {}, {}},
    {"random-24.pcx", "random24", false, {}, {}, 0, 0, {}, {}, {}},
    {"fax-20.dcx", "fax1", false, {}, {}, 0, 0, {}, {}, {}},
};

// The distance in bytes to the same sample of the pixel on the left, which the PNG filters
// subtract from. Gray and palette rows use 1, also where several pixels share a byte, as PNG asks.
// The 3 and 4 hold for 8-bit samples.
size_t PixelBytesOf(const PngImage& image)
{
    return image.Color == PngColor::Rgb ? 3 : image.Color == PngColor::Rgba ? 4 : 1;
}

// Decodes the first page and prepares both forms of its rows, native and filtered, so that neither
// step is ever inside a timed loop. On failure it prints one line and leaves Loaded false.
bool Load(Layout* layout)
{
    const char* dir = std::getenv("PCXBENCH_ANCHORS");
    const std::string path = std::string(dir != nullptr ? dir : "anchors") + "/" + layout->File;
    pcxread* reader = nullptr;
    pcxread_page_info& info = layout->Info;
    pcxread_init_page_info(&info);
    if (pcxread_open_path(path.c_str(), nullptr, &reader) != PCXREAD_OK ||
        pcxread_get_page_info(reader, 0, &info) != PCXREAD_OK) {
        std::fprintf(stderr, "%s: cannot read (set PCXBENCH_ANCHORS to make_anchor_files' directory)\n",
                     path.c_str());
        pcxread_close(reader);
        return false;
    }
    layout->RowBytes = info.native_row_bytes;
    layout->Lines = info.height;
    layout->Pixels.resize(layout->RowBytes * info.height);
    pcxread_report report;
    pcxread_init_report(&report);
    const pcxread_status decoded = pcxread_decode(reader, 0, PCXREAD_FORM_NATIVE, layout->Pixels.data(),
                                                  0, layout->Pixels.size(), &report);
    pcxread_close(reader);
    PngPage page = PngPageOf(info);
    // The highest index is known only once the pixels are decoded, so the decoding has to come
    // before ChoosePngLayout, which gets it through page.
    page.HighestIndex = report.highest_index;
    std::string error;
    // A 4-bit page that would become a gray PNG is refused here even though ChoosePngLayout
    // accepted it.
    if (decoded != PCXREAD_OK ||
        !ChoosePngLayout(page, &layout->Colors, &layout->Image, &error) ||
        (info.bits_per_pixel == 4 && layout->Image.Color == PngColor::Gray)) {
        std::fprintf(stderr, "%s: no PNG rows: %s\n", path.c_str(), error.c_str());
        return false;
    }
    const size_t rowBytes = layout->RowBytes;
    // Paeth is used only for 8-bit gray or colour samples. Palette indexes and rows of less than 8
    // bits get None: a 1-bit page is stored unfiltered, each row just led by its filter byte.
    const bool samples = layout->Image.BitDepth == 8 && layout->Image.Color != PngColor::Palette;
    layout->Filtered.resize(size_t(layout->Lines) * (rowBytes + 1));
    // PNG treats the row above the first one as all zeros, so row 0 is filtered against this
    // instead of reading before the start of Pixels.
    std::vector<uint8_t> zeros(rowBytes, 0);
    for (uint32_t y = 0; y < layout->Lines; ++y) {
        const uint8_t* row = layout->Pixels.data() + size_t(y) * rowBytes;
        FilterRow(samples ? PngFilter::Paeth : PngFilter::None, row,
                  y == 0 ? zeros.data() : row - rowBytes, rowBytes, PixelBytesOf(layout->Image),
                  layout->Filtered.data() + size_t(y) * (rowBytes + 1));
    }
    layout->Loaded = true;
    return true;
}

// Counts the filtered size for every benchmark, also for those that read Pixels or compressed
// pieces, so bytes/s can be compared directly between stages. An image of 903 filtered bytes run
// 10 times counts as 9030. It is called after the timed loop, when the iteration count is final.
void SetBytes(benchmark::State& state, const Layout& layout)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(layout.Filtered.size()));
}

void BM_CopyRows(benchmark::State& state, Layout* layout)
{
    // One row long and overwritten by each line, so the copy reads the whole image but writes to
    // the same small buffer.
    std::vector<uint8_t> into(layout->RowBytes);
    for (auto _ : state) {
        for (uint32_t y = 0; y < layout->Lines; ++y)
            std::memcpy(into.data(), layout->Pixels.data() + size_t(y) * layout->RowBytes, layout->RowBytes);
        // Marks the buffer as used; otherwise the compiler may drop copies whose result nobody
        // reads.
        benchmark::DoNotOptimize(into.data());
    }
    SetBytes(state, *layout);
}

void BM_Filter(benchmark::State& state, Layout* layout, PngFilter filter)
{
    const size_t rowBytes = layout->RowBytes;
    // Allocated before the timed loop. The output holds a single row with its filter byte and is
    // overwritten line by line, so the figure is the filter's cost without that of storing a
    // filtered image.
    std::vector<uint8_t> out(rowBytes + 1), zeros(rowBytes, 0);
    for (auto _ : state) {
        for (uint32_t y = 0; y < layout->Lines; ++y) {
            const uint8_t* row = layout->Pixels.data() + size_t(y) * rowBytes;
            const uint8_t* prior = y == 0 ? zeros.data() : row - rowBytes;
            // Adaptive is no fixed filter that FilterRow could be given; it has a function of its
            // own, which takes no filter argument.
            if (filter == PngFilter::Adaptive)
                FilterRowAdaptive(row, prior, rowBytes, PixelBytesOf(layout->Image), out.data());
            else
                FilterRow(filter, row, prior, rowBytes, PixelBytesOf(layout->Image), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, *layout);
}

// Compression of the filtered rows in 1 MiB pieces, as the encoder's groups see them.
constexpr size_t Piece = size_t(1) << 20;

void BM_Libdeflate(benchmark::State& state, Layout* layout, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    // The bound for a full piece also covers the shorter last one, so one buffer serves them all.
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, Piece));
    size_t total = 0;
    for (auto _ : state) {
        // Reset on every pass, so out_bytes is the size of one compressed image and not the sum
        // over all iterations.
        total = 0;
        for (size_t at = 0; at < layout->Filtered.size(); at += Piece) {
            const size_t n = std::min(Piece, layout->Filtered.size() - at);
            total += libdeflate_deflate_compress(compressor, layout->Filtered.data() + at, n,
                                                 out.data(), out.size());
        }
    }
    libdeflate_free_compressor(compressor);
    state.counters["out_bytes"] = double(total);
    SetBytes(state, *layout);
}

void BM_Zlib(benchmark::State& state, Layout* layout, int level, int strategy)
{
    // Room for the worst case, which lets the single deflate call with Z_FINISH below complete the
    // stream without a loop.
    std::vector<uint8_t> out(compressBound(uLong(layout->Filtered.size())));
    size_t total = 0;
    for (auto _ : state) {
        z_stream z = {};
        // Set up and torn down inside the timed loop, so unlike in BM_Libdeflate the cost of the
        // compressor's state is part of the figure. Window bits of 15 give a zlib stream, whose
        // header and Adler-32 trailer are counted in total_out; the libdeflate sizes are of raw
        // deflate data.
        deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
        z.next_in = layout->Filtered.data();
        z.avail_in = uInt(layout->Filtered.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        total = z.total_out;
        deflateEnd(&z);
    }
    state.counters["out_bytes"] = double(total);
    SetBytes(state, *layout);
}

// Input for both join benchmarks, made the same way so their figures compare: level 6, one
// complete raw deflate stream per piece, each with its own final block. Callers run it before
// their timed loop.
std::vector<std::vector<uint8_t>> CompressedPieces(const Layout& layout)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t at = 0; at < layout.Filtered.size(); at += Piece) {
        const size_t n = std::min(Piece, layout.Filtered.size() - at);
        std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, n));
        // The buffer starts at the worst-case size and is cut to what was written, since readers
        // take the vector's size as the length of the stream.
        out.resize(libdeflate_deflate_compress(compressor, layout.Filtered.data() + at, n,
                                               out.data(), out.size()));
        pieces.push_back(std::move(out));
    }
    libdeflate_free_compressor(compressor);
    return pieces;
}

// Reading each compressed piece back through zlib, block by block: what joining cost before
// the encoder walked the codes instead.
void BM_JoinScan(benchmark::State& state, Layout* layout)
{
    std::vector<std::vector<uint8_t>> pieces = CompressedPieces(*layout);
    std::vector<uint8_t> sink(size_t(1) << 16);
    z_stream z = {};
    // Negative window bits select raw deflate, which is what the pieces are; with 15 inflate would
    // look for a zlib header and fail.
    inflateInit2(&z, -15);
    for (auto _ : state) {
        for (std::vector<uint8_t>& piece : pieces) {
            // Every piece is a stream of its own, so the state starts afresh, but without the cost
            // of allocating it again.
            inflateReset(&z);
            z.next_in = piece.data();
            z.avail_in = uInt(piece.size());
            int result = Z_OK;
            // Z_BLOCK makes inflate return at block boundaries, and it also returns when the sink
            // is full; both give Z_OK and go round again. The end of the stream, or an error,
            // leaves the loop.
            while (result == Z_OK) {
                // The decoded bytes are thrown away by writing over them each time. That does no
                // harm to later matches, because zlib keeps its own window of past output between
                // calls.
                z.next_out = sink.data();
                z.avail_out = uInt(sink.size());
                result = inflate(&z, Z_BLOCK);
            }
        }
    }
    inflateEnd(&z);
    SetBytes(state, *layout);
}

// The walk over each piece's codes that joins them now (deflate_blocks.h).
void BM_JoinWalk(benchmark::State& state, Layout* layout)
{
    const std::vector<std::vector<uint8_t>> pieces = CompressedPieces(*layout);
    for (auto _ : state)
        for (const std::vector<uint8_t>& piece : pieces) {
            // Made anew for each piece, so nothing carries over from one walk to the next.
            DeflateEnds ends;
            if (!FindDeflateEnds(piece.data(), piece.size(), Piece, &ends))
                state.SkipWithError("a piece does not walk");
            benchmark::DoNotOptimize(ends);
        }
    SetBytes(state, *layout);
}

// Starts from 0, the CRC's initial value, and takes all rows in one call. In a PNG the CRC covers
// compressed chunk data; here it runs over the filtered rows so its speed compares with the other
// stages.
void BM_Crc32(benchmark::State& state, Layout* layout)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, layout->Filtered.data(), layout->Filtered.size()));
    SetBytes(state, *layout);
}

// Starts from 1, the Adler-32 value of no data. In a PNG this checksum does cover the filtered
// rows.
void BM_Adler32(benchmark::State& state, Layout* layout)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_adler32(1, layout->Filtered.data(), layout->Filtered.size()));
    SetBytes(state, *layout);
}

// Times a whole file: opening the temporary file, filtering, compressing, writing and closing. It
// hands over the native rows, not Filtered, so the encoder does its own filtering.
void BM_Encoder(benchmark::State& state, Layout* layout, PngLevel level, int threads)
{
    long size = 0;
    for (auto _ : state) {
        std::FILE* out = std::tmpfile();
        std::string error;
        PngEncoder* encoder = BeginPng(out, layout->Image, PngSettings{level, threads, 0, {}}, &error);
        for (uint32_t y = 0; encoder != nullptr && y < layout->Lines; ++y)
            WritePngRow(encoder, layout->Pixels.data() + size_t(y) * layout->RowBytes, &error);
        if (encoder == nullptr || !FinishPng(encoder, &error))
            state.SkipWithError(error.c_str());
        // Read before fclose, which also deletes the temporary file. The position after the last
        // write is the file's size.
        size = std::ftell(out);
        std::fclose(out);
    }
    state.counters["out_bytes"] = double(size);
    SetBytes(state, *layout);
}

// libpng at zlib level 6: the writer pcxhost used before the encoder.
void BM_Libpng(benchmark::State& state, Layout* layout)
{
    long size = 0;
    for (auto _ : state) {
        std::FILE* out = std::tmpfile();
        std::string error;
        if (!pcxbench::WriteWithLibpng(out, layout->Image, layout->Pixels.data(), layout->RowBytes, &error))
            state.SkipWithError(error.c_str());
        size = std::ftell(out);
        std::fclose(out);
    }
    state.counters["out_bytes"] = double(size);
    SetBytes(state, *layout);
}

// The name becomes the last part of the benchmark's name, so changing it breaks comparison with
// saved results and any --benchmark_filter that uses it.
struct NamedFilter {
    const char* Name;
    PngFilter Filter;
};
const NamedFilter Filters[] = {{"none", PngFilter::None},   {"sub", PngFilter::Sub},
                               {"up", PngFilter::Up},       {"average", PngFilter::Average},
                               {"paeth", PngFilter::Paeth}, {"adaptive", PngFilter::Adaptive}};

struct NamedLevel {
    const char* Name;
    PngLevel Level;
};
const NamedLevel Levels[] = {{"fastest", PngLevel::Fastest}, {"default", PngLevel::Default},
                             {"best", PngLevel::Best}};

// Needs Load to have run. Each loaded layout gets 29 benchmarks: 1 copy, 6 filters, 8 libdeflate
// levels, 3 zlib, 2 joins, 2 checksums, 3 * 2 encoder runs and 1 libpng; all six layouts make 174.
void RegisterAll()
{
    for (Layout& layout : Layouts) {
        if (!layout.Loaded)
            continue;
        const std::string name = layout.Name;
        // The benchmarks run only after this function has returned, so they get a pointer into
        // Layouts and nothing local.
        Layout* l = &layout;
        benchmark::RegisterBenchmark(("copy/" + name).c_str(), BM_CopyRows, l)->Unit(benchmark::kMillisecond);
        for (const NamedFilter& f : Filters)
            benchmark::RegisterBenchmark(("filter/" + name + "/" + f.Name).c_str(), BM_Filter, l, f.Filter)
                ->Unit(benchmark::kMillisecond);
        for (int level : {1, 2, 3, 4, 5, 6, 9, 12})
            benchmark::RegisterBenchmark(("libdeflate/" + name + "/" + std::to_string(level)).c_str(),
                                         BM_Libdeflate, l, level)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("zlib/" + name + "/1").c_str(), BM_Zlib, l, 1, Z_DEFAULT_STRATEGY)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("zlib/" + name + "/6").c_str(), BM_Zlib, l, 6, Z_DEFAULT_STRATEGY)
            ->Unit(benchmark::kMillisecond);
        // Z_RLE limits matches to distance one, that is, to runs of a repeated byte.
        benchmark::RegisterBenchmark(("zlib/" + name + "/rle").c_str(), BM_Zlib, l, 6, Z_RLE)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("joinscan/" + name).c_str(), BM_JoinScan, l)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("joinwalk/" + name).c_str(), BM_JoinWalk, l)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("crc32/" + name).c_str(), BM_Crc32, l)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("adler32/" + name).c_str(), BM_Adler32, l)->Unit(benchmark::kMillisecond);
        // Names come out as encoder/photo24/default/threads:4. Real time is used because the
        // default measure is the main thread's CPU time, which would leave out work done on other
        // threads.
        for (const NamedLevel& level : Levels)
            for (int threads : {1, 4})
                benchmark::RegisterBenchmark(
                    ("encoder/" + name + "/" + level.Name + "/threads:" + std::to_string(threads)).c_str(),
                    BM_Encoder, l, level.Level, threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        benchmark::RegisterBenchmark(("libpng/" + name).c_str(), BM_Libpng, l)->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The result is not needed here: a file that cannot be loaded only loses its own benchmarks,
    // and the others still run. This comes before RegisterAll, which looks at Loaded.
    for (Layout& layout : Layouts)
        Load(&layout);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
