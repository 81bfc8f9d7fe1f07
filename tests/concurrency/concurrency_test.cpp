// Sessions side by side: many threads each decode different files through their own FilterProc
// and LocalStream, in one loaded module, half of them through the session driver and half
// through the page reader that pcxread uses (which sets the options itself, in turns), while
// other threads keep changing the read-buffer option. Every page must come out as it does when
// the files are read one after another: the module shares nothing between FilterProcs, and a
// buffer's size never changes what it reads.
#include "host_stream.h"
#include "identify.h"
#include "module_loader.h"
#include "page_reader.h"

#include "pcxfilter/hostutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace pcxhost;
namespace fs = std::filesystem;

struct Sample {
    std::vector<uint8_t> Bytes;
    uint16_t FileId;
};

// The samples, and each cut at two thirds, so that short files are read side by side too.
std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(PCXFILTER_SAMPLES))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        const uint16_t fileId = IdentifyFormat(bytes.data(), uint32_t(bytes.size()));
        if (fileId == 0)
            continue;
        samples.push_back({bytes, fileId});
        bytes.resize(bytes.size() * 2 / 3);
        samples.push_back({bytes, fileId});
    }
    return samples;
}

// Everything a session hands the host, folded into one value per file.
uint64_t Fold(uint64_t hash, uint64_t value) { return (hash ^ value) * 1099511628211ull; }

void FoldPage(Page& page, void* context)
{
    uint64_t& hash = *static_cast<uint64_t*>(context);
    hash = Fold(hash, uint64_t(page.Number));
    hash = Fold(hash, std::hash<std::string>{}(page.Failure));
    hash = Fold(hash, uint64_t(page.Header.ImageWidth) << 32 | page.Lines);
    hash = Fold(hash, page.ScanLines);
    for (const PaletteEntry& entry : page.Palette)
        hash = Fold(hash, uint64_t(entry.Red) << 16 | entry.Green << 8 | entry.Blue);
    if (page.Pixels != nullptr)
        for (size_t i = 0; i < size_t(page.Lines) * page.RowBytes; ++i)
            hash = Fold(hash, page.Pixels[i]);
    for (const std::string& warning : page.Warnings)
        hash = Fold(hash, std::hash<std::string>{}(warning));
}

uint64_t Decode(const ModuleEntries& module, const Sample& sample)
{
    MemoryStream stream;
    InitMemoryStream(sample.Bytes.data(), sample.Bytes.size(), &stream);
    SessionOptions options = {};
    options.FileId = sample.FileId;
    options.KeepRows = true;
    uint64_t hash = 14695981039346656037ull;
    const SessionResult result = RunSession(module, &stream.Ops, options, FoldPage, &hash);
    return Fold(Fold(hash, uint64_t(result.Pages)), std::hash<std::string>{}(result.Failure));
}

bool FoldRow(void* context, uint32_t y, const uint8_t* row, size_t bytes)
{
    uint64_t& hash = *static_cast<uint64_t*>(context);
    hash = Fold(hash, y);
    for (size_t i = 0; i < bytes; ++i)
        hash = Fold(hash, row[i]);
    return true;
}

uint64_t ReadPages(const ModuleEntries& module, const Sample& sample)
{
    MemoryStream stream;
    InitMemoryStream(sample.Bytes.data(), sample.Bytes.size(), &stream);
    ReaderSetup setup = {};
    setup.FileId = sample.FileId;
    setup.ReadBufferKiB = 1 + uint32_t(sample.Bytes.size() % 7);
    setup.DeliverRgba = true;
    PageReader reader;
    OpenPageReader(module, &stream.Ops, setup, &reader);
    uint64_t hash = Fold(14695981039346656037ull, reader.PageCount);
    for (uint32_t index = 0; index < reader.PageCount; ++index) {
        std::string reason;
        RowCounts counts = {};
        const ReadStatus status = ReadPageRows(&reader, index, FoldRow, &hash, nullptr, &counts, &reason);
        hash = Fold(Fold(hash, uint64_t(status)), std::hash<std::string>{}(reason));
        hash = Fold(Fold(hash, counts.Delivered), uint64_t(counts.Missing) << 8 | counts.Cut);
    }
    return hash;
}

// Thread d reads through the session driver when d is even, the page reader when odd.
uint64_t DecodeBy(int path, const ModuleEntries& module, const Sample& sample)
{
    return path == 0 ? Decode(module, sample) : ReadPages(module, sample);
}

TEST(Concurrency, SessionsSideBySideMatchOneAfterAnother)
{
    const char* modulePath = std::getenv("PCXFILTER_MODULE");
    ASSERT_NE(modulePath, nullptr) << "PCXFILTER_MODULE names the module to load";
    LoadedModule module;
    std::string error;
    ASSERT_TRUE(LoadModule(modulePath, module, error)) << error;
    const std::vector<Sample> samples = Samples();
    ASSERT_GE(samples.size(), 20u);

    std::vector<uint64_t> expected[2];
    for (int path = 0; path < 2; ++path)
        for (const Sample& sample : samples)
            expected[path].push_back(DecodeBy(path, module.Entries, sample));

    constexpr int Decoders = 8, Setters = 2, Rounds = 20;
    std::atomic<bool> decoding{true};
    std::atomic<int> mismatches{0};
    std::atomic<int> sessions{0};
    std::vector<std::thread> setters;
    for (int s = 0; s < Setters; ++s)
        setters.emplace_back([&, s] {
            for (uint32_t turn = 0; decoding; ++turn) {
                const uint32_t sizeKiB = 1 + (turn * 7 + uint32_t(s)) % 64;     // never 0: a
                UTSetGlobalOption(ReadBufferOption, &sizeKiB, sizeof sizeKiB);  // buffer of no
                std::this_thread::yield();                                      // bytes reads none
            }
        });
    std::vector<std::thread> decoders;
    for (int d = 0; d < Decoders; ++d)
        decoders.emplace_back([&, d] {
            // Each thread its own order, so different files are in flight at once.
            for (int round = 0; round < Rounds; ++round)
                for (size_t k = 0; k < samples.size(); ++k) {
                    const size_t i = (k * 5 + size_t(d) * 3 + size_t(round)) % samples.size();
                    if (DecodeBy(d % 2, module.Entries, samples[i]) != expected[d % 2][i])
                        ++mismatches;
                    ++sessions;
                }
        });
    for (std::thread& t : decoders)
        t.join();
    decoding = false;
    for (std::thread& t : setters)
        t.join();
    UTSetGlobalOption(ReadBufferOption, nullptr, 0);
    UnloadModule(module);

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(sessions.load(), Decoders * Rounds * int(samples.size()));
    std::printf("%d decoding threads, %d option setters, %zu files, %d rounds: %d sessions, "
                "%d differing\n", Decoders, Setters, samples.size(), Rounds, sessions.load(),
                mismatches.load());
}

} // namespace
