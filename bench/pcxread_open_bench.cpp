// What opening and closing a small file through libpcxread costs, alone (no other reader open,
// as a program that reads one file after another) and while another reader is open.
#include "fixtures.h"
#include "pcxread/pcxread.h"

#include <benchmark/benchmark.h>

namespace {

const Bytes& SmallFile()
{
    static const Bytes file = PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    return file;
}

void OpenAndClose(benchmark::State& state)
{
    const Bytes& file = SmallFile();
    pcxread* other = nullptr;
    if (state.range(0) != 0 && pcxread_open_memory(file.data(), file.size(), nullptr, &other) != PCXREAD_OK) {
        state.SkipWithError("cannot open a reader");
        return;
    }
    for (auto _ : state) {
        pcxread* reader = nullptr;
        if (pcxread_open_memory(file.data(), file.size(), nullptr, &reader) != PCXREAD_OK) {
            state.SkipWithError("cannot open a reader");
            break;
        }
        pcxread_close(reader);
    }
    pcxread_close(other);
}
BENCHMARK(OpenAndClose)->ArgName("another_open")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
