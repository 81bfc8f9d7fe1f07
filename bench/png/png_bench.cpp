// Where a PNG writer's time goes, per layout: each stage alone (copying the rows, each filter,
// the compressors at their levels, the read-back that joins groups, the checksums), then the
// whole encoder at each level and thread count, and the libpng writer it replaced. The rows are
// the anchor files' first pages, decoded once through the host library; the directory comes
// from PCXBENCH_ANCHORS (made by make_anchor_files). Counters: bytes/s of filtered row data
// (what PNG compresses), and for compressors and writers the output size in bytes.
#include "module_loader.h"
#include "host_stream.h"
#include "png_encoder.h"
#include "png_filters.h"
#include "png_writer.h"
#include "session.h"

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

struct Layout {
    const char* File;
    const char* Name;               // benchmark label
    bool Loaded;
    Page First;                     // the first page with its rows
    PngImage Image;
    std::vector<PngRgb> Colors;
    std::vector<uint8_t> Filtered;  // the rows as the default level filters them
};

Layout Layouts[] = {
    {"photo-24.pcx", "photo24", false, {}, {}, {}, {}},
    {"mixed-8.pcx", "mixed8", false, {}, {}, {}, {}},
    {"a4-600dpi-1.pcx", "a4mono", false, {}, {}, {}, {}},
    {"ega-4x1.pcx", "ega4", false, {}, {}, {}, {}},
    {"random-24.pcx", "random24", false, {}, {}, {}, {}},
    {"fax-20.dcx", "fax1", false, {}, {}, {}, {}},
};

void KeepFirst(Page& page, void* context)
{
    Layout* layout = static_cast<Layout*>(context);
    if (page.Number == 1)
        layout->First = std::move(page);
}

size_t PixelBytesOf(const PngImage& image)
{
    return image.Color == PngColor::Rgb ? 3 : image.Color == PngColor::Rgba ? 4 : 1;
}

bool Load(const LoadedModule& module, Layout* layout)
{
    const char* dir = std::getenv("PCXBENCH_ANCHORS");
    const std::string path = std::string(dir != nullptr ? dir : "anchors") + "/" + layout->File;
    FileStream stream;
    std::string error;
    if (!OpenFileStream(path, &stream, &error)) {
        std::fprintf(stderr, "%s: %s (set PCXBENCH_ANCHORS to make_anchor_files' directory)\n",
                     path.c_str(), error.c_str());
        return false;
    }
    SessionOptions options = {};
    options.FileId = layout->File[std::strlen(layout->File) - 3] == 'd' ? 1539 : 1502;
    options.KeepRows = true;
    options.OnlyPage = 1;
    options.Limits.MaxPages = 1024;
    options.Limits.MaxPageBytes = DefaultMaxPageBytes;
    RunSession(module.Entries, &stream.Ops, options, KeepFirst, layout);
    CloseFileStream(&stream);
    PngLayout png;
    if (!ChoosePngLayout(layout->First, &png, &error) ||
        (layout->First.Header.PixelBits == 4 && png.ColorType == 0)) {
        std::fprintf(stderr, "%s: no PNG rows: %s\n", path.c_str(), error.c_str());
        return false;
    }
    const Page& page = layout->First;
    for (const PaletteEntry& entry : page.Palette)
        layout->Colors.push_back({entry.Red, entry.Green, entry.Blue});
    layout->Colors.resize(size_t(png.PaletteEntries));
    layout->Image = {uint32_t(page.Header.ImageWidth), page.Lines,
                     png.ColorType == 3 ? PngColor::Palette : png.ColorType == 2 ? PngColor::Rgb
                                                                                  : PngColor::Gray,
                     png.BitDepth, layout->Colors.data(), png.PaletteEntries};
    const size_t rowBytes = page.RowBytes;
    const bool samples = layout->Image.BitDepth == 8 && layout->Image.Color != PngColor::Palette;
    layout->Filtered.resize(size_t(page.Lines) * (rowBytes + 1));
    std::vector<uint8_t> zeros(rowBytes, 0);
    for (uint32_t y = 0; y < page.Lines; ++y) {
        const uint8_t* row = page.Pixels.get() + size_t(y) * rowBytes;
        FilterRow(samples ? PngFilter::Paeth : PngFilter::None, row,
                  y == 0 ? zeros.data() : row - rowBytes, rowBytes, PixelBytesOf(layout->Image),
                  layout->Filtered.data() + size_t(y) * (rowBytes + 1));
    }
    layout->Loaded = true;
    return true;
}

void SetBytes(benchmark::State& state, const Layout& layout)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(layout.Filtered.size()));
}

void BM_CopyRows(benchmark::State& state, Layout* layout)
{
    const Page& page = layout->First;
    std::vector<uint8_t> into(page.RowBytes);
    for (auto _ : state) {
        for (uint32_t y = 0; y < page.Lines; ++y)
            std::memcpy(into.data(), page.Pixels.get() + size_t(y) * page.RowBytes, page.RowBytes);
        benchmark::DoNotOptimize(into.data());
    }
    SetBytes(state, *layout);
}

void BM_Filter(benchmark::State& state, Layout* layout, PngFilter filter)
{
    const Page& page = layout->First;
    std::vector<uint8_t> out(page.RowBytes + 1), zeros(page.RowBytes, 0);
    for (auto _ : state) {
        for (uint32_t y = 0; y < page.Lines; ++y) {
            const uint8_t* row = page.Pixels.get() + size_t(y) * page.RowBytes;
            const uint8_t* prior = y == 0 ? zeros.data() : row - page.RowBytes;
            if (filter == PngFilter::Adaptive)
                FilterRowAdaptive(row, prior, page.RowBytes, PixelBytesOf(layout->Image), out.data());
            else
                FilterRow(filter, row, prior, page.RowBytes, PixelBytesOf(layout->Image), out.data());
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
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, Piece));
    size_t total = 0;
    for (auto _ : state) {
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
    std::vector<uint8_t> out(compressBound(uLong(layout->Filtered.size())));
    size_t total = 0;
    for (auto _ : state) {
        z_stream z = {};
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

// Reading each compressed piece back through zlib, block by block: what joining costs.
void BM_JoinScan(benchmark::State& state, Layout* layout)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t at = 0; at < layout->Filtered.size(); at += Piece) {
        const size_t n = std::min(Piece, layout->Filtered.size() - at);
        std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, n));
        out.resize(libdeflate_deflate_compress(compressor, layout->Filtered.data() + at, n,
                                               out.data(), out.size()));
        pieces.push_back(std::move(out));
    }
    libdeflate_free_compressor(compressor);
    std::vector<uint8_t> sink(size_t(1) << 16);
    z_stream z = {};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        for (std::vector<uint8_t>& piece : pieces) {
            inflateReset(&z);
            z.next_in = piece.data();
            z.avail_in = uInt(piece.size());
            int result = Z_OK;
            while (result == Z_OK) {
                z.next_out = sink.data();
                z.avail_out = uInt(sink.size());
                result = inflate(&z, Z_BLOCK);
            }
        }
    }
    inflateEnd(&z);
    SetBytes(state, *layout);
}

void BM_Crc32(benchmark::State& state, Layout* layout)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, layout->Filtered.data(), layout->Filtered.size()));
    SetBytes(state, *layout);
}

void BM_Adler32(benchmark::State& state, Layout* layout)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_adler32(1, layout->Filtered.data(), layout->Filtered.size()));
    SetBytes(state, *layout);
}

void BM_Encoder(benchmark::State& state, Layout* layout, PngLevel level, int threads)
{
    const Page& page = layout->First;
    long size = 0;
    for (auto _ : state) {
        std::FILE* out = std::tmpfile();
        std::string error;
        PngEncoder* encoder = BeginPng(out, layout->Image, PngSettings{level, threads, 0}, &error);
        for (uint32_t y = 0; encoder != nullptr && y < page.Lines; ++y)
            WritePngRow(encoder, page.Pixels.get() + size_t(y) * page.RowBytes, &error);
        if (encoder == nullptr || !FinishPng(encoder, &error))
            state.SkipWithError(error.c_str());
        size = std::ftell(out);
        std::fclose(out);
    }
    state.counters["out_bytes"] = double(size);
    SetBytes(state, *layout);
}

// The writer pcxhost used before: libpng at zlib level 6.
void BM_Libpng(benchmark::State& state, Layout* layout)
{
    const std::string path = "/tmp/pcxbench-libpng-" + std::string(layout->Name) + ".png";
    long size = 0;
    for (auto _ : state) {
        std::string error;
        if (!WritePagePng(layout->First, path, true, &error))
            state.SkipWithError(error.c_str());
    }
    if (std::FILE* written = std::fopen(path.c_str(), "rb")) {
        std::fseek(written, 0, SEEK_END);
        size = std::ftell(written);
        std::fclose(written);
    }
    std::remove(path.c_str());
    state.counters["out_bytes"] = double(size);
    SetBytes(state, *layout);
}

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

void RegisterAll()
{
    for (Layout& layout : Layouts) {
        if (!layout.Loaded)
            continue;
        const std::string name = layout.Name;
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
        benchmark::RegisterBenchmark(("zlib/" + name + "/rle").c_str(), BM_Zlib, l, 6, Z_RLE)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("joinscan/" + name).c_str(), BM_JoinScan, l)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("crc32/" + name).c_str(), BM_Crc32, l)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("adler32/" + name).c_str(), BM_Adler32, l)->Unit(benchmark::kMillisecond);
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
    LoadedModule module;
    std::string error;
    if (!LoadModule(DefaultModulePath(), module, error)) {
        std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
        return 1;
    }
    for (Layout& layout : Layouts)
        Load(module, &layout);
    UnloadModule(module);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
