// The module decoding each anchor file from memory, as the benchmark host does it (every line
// copied into its page), through the prefetching MemoryStream and, as NAME/plain, through the
// plain stream. Counters: MB/s of the image as delivered, and of the file as stored.
#include "anchor_files.h"
#include "memory_decode.h"

#include "identify.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Statics register one benchmark per anchor file before BENCHMARK_MAIN runs them. A run makes and
// identifies its file once, outside the timed loop, then decodes it again and again into one page
// buffer. The module is loaded on first use and shared by the runs; a failed load is remembered,
// so its reason is printed once and later runs skip without trying again.
const pcxhost::LoadedModule* Module()
{
    static pcxhost::LoadedModule module;
    static const bool loaded = [] {
        std::string error;
        if (pcxhost::LoadModule(pcxhost::DefaultModulePath(), module, error))
            return true;
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }();
    return loaded ? &module : nullptr;
}

void DecodeAnchorFile(benchmark::State& state, const AnchorFile* anchor, pcxbench::MemoryHost host)
{
    const pcxhost::LoadedModule* module = Module();
    if (module == nullptr) {
        state.SkipWithError("the module cannot be loaded");
        return;
    }
    const Bytes file = anchor->Make();
    const uint16_t fileId = pcxhost::IdentifyFormat(file.data(), uint32_t(file.size()));
    std::vector<uint8_t> page;
    pcxbench::DecodedFile decoded{};
    for (auto _ : state) {
        if (!pcxbench::DecodeFromMemory(module->Entries, file.data(), file.size(), fileId, page,
                                        &decoded, host)) {
            state.SkipWithError("the module refused the file");
            return;
        }
        benchmark::DoNotOptimize(decoded.Checksum);
    }
    state.counters["image_MBps"] = benchmark::Counter(
        double(decoded.Bytes) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MBps"] = benchmark::Counter(
        double(file.size()) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

const bool Registered = [] {
    for (const AnchorFile& anchor : AnchorFiles)
        for (const auto host : {pcxbench::MemoryHost::Prefetching, pcxbench::MemoryHost::Plain})
            benchmark::RegisterBenchmark(
                (std::string(anchor.Name) + (host == pcxbench::MemoryHost::Plain ? "/plain" : ""))
                    .c_str(),
                DecodeAnchorFile, &anchor, host)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    return true;
}();

} // namespace

BENCHMARK_MAIN();
