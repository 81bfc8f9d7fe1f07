// Every allocation of a session refused in turn, and every host read, seek and tell failing in
// turn, over each sample, through the session driver and through the page reader that
// pcxread, and so pcxhost convert, reads with. Whatever fails, every page reached gets a
// verdict, every failure is one line, and the module gives back every block it took (the seam
// counts them; LeakSanitizer watches the host).
#include "fault_stream.h"
#include "identify.h"
#include "page_reader.h"

#include "pcxfilter/hostutil.h"
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace pcxhost;
namespace fs = std::filesystem;

const ModuleEntries& LinkedModule()
{
    static void* table[EntryTableSize] = {};
    static ModuleEntries entries;
    static const bool filled = FillModuleEntries(VwGetRtns, table, &entries);
    EXPECT_TRUE(filled);
    return entries;
}

struct Sample {
    std::string Name;
    std::vector<uint8_t> Bytes;
    uint16_t FileId;
};

std::vector<Sample> SmallSamples()
{
    std::vector<Sample> samples;
    for (const fs::directory_entry& entry : fs::directory_iterator(PCXFILTER_SAMPLES)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        const uint16_t fileId = IdentifyFormat(bytes.data(), uint32_t(bytes.size()));
        if (fileId != 0 && bytes.size() <= 64 * 1024)
            samples.push_back({entry.path().filename().string(), std::move(bytes), fileId});
    }
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.Name < b.Name; });
    return samples;
}

// What one session came to.
struct Outcome {
    SessionResult Result;
    std::vector<std::string> PageFailures;  // one per page, "" for a page that became a picture
    bool PictureWithoutRows = false;
};

void TakePage(Page& page, void* context)
{
    Outcome* outcome = static_cast<Outcome*>(context);
    outcome->PageFailures.push_back(page.Failure);
    if (page.Failure.empty() && page.Pixels == nullptr)
        outcome->PictureWithoutRows = true;
}

struct Faults {
    int64_t FailAllocationAt;
    uint32_t FailReadAt, FailSeekAt, FailTellAt;
    int32_t Use32Bit;
};

// The stream over the sample, with the chosen failures; its counts come back through it.
void PrepareStream(const Sample& sample, const Faults& faults, FaultStream* stream)
{
    InitFaultStream(sample.Bytes.data(), sample.Bytes.size(), stream);
    stream->Memory.Use32Bit = faults.Use32Bit;
    stream->FailReadAt = faults.FailReadAt;
    stream->FailSeekAt = faults.FailSeekAt;
    stream->FailTellAt = faults.FailTellAt;
}

// One session over the sample.
Outcome RunFaulty(const Sample& sample, const Faults& faults, FaultStream* stream)
{
    PrepareStream(sample, faults, stream);
    SessionOptions options = {};
    options.FileId = sample.FileId;
    options.KeepRows = true;
    Outcome outcome;
    HeapSeamFailAt(faults.FailAllocationAt);
    outcome.Result = RunSession(LinkedModule(), FaultStreamHost(stream), options, TakePage, &outcome);
    HeapSeamFailAt(0);
    return outcome;
}

bool SkipRow(void*, uint32_t, const uint8_t*, size_t) { return true; }

// Every page through the page reader: its reason when refused, "" when all its rows came.
Outcome ReadEveryPage(const Sample& sample, const Faults& faults, FaultStream* stream)
{
    PrepareStream(sample, faults, stream);
    ReaderSetup setup = {};
    setup.FileId = sample.FileId;
    Outcome outcome;
    HeapSeamFailAt(faults.FailAllocationAt);
    PageReader reader;
    OpenPageReader(LinkedModule(), FaultStreamHost(stream), setup, &reader);
    for (uint32_t index = 0; index < reader.PageCount; ++index) {
        std::string reason;
        RowCounts counts = {};
        const ReadStatus status = ReadPageRows(&reader, index, SkipRow, nullptr, nullptr, &counts, &reason);
        EXPECT_TRUE(status == ReadStatus::Ok || !reason.empty());
        outcome.PageFailures.push_back(status == ReadStatus::Ok ? "" : reason);
    }
    outcome.Result.Pages = int(reader.PageCount);
    HeapSeamFailAt(0);
    return outcome;
}

bool AnyPageFailed(const Outcome& outcome)
{
    for (const std::string& failure : outcome.PageFailures)
        if (!failure.empty())
            return true;
    return false;
}

// What holds whatever failed: a verdict for every page, one-line reasons, nothing held.
void ExpectClean(const Outcome& outcome, int64_t heldBefore)
{
    EXPECT_EQ(HeapSeamLiveBlocks(), heldBefore) << "the module kept blocks";
    EXPECT_FALSE(outcome.PictureWithoutRows);
    EXPECT_EQ(outcome.Result.Failure.find('\n'), std::string::npos);
    EXPECT_TRUE(outcome.Result.Failure.empty() || !outcome.PageFailures.empty() ||
                outcome.Result.Pages == 0);
    for (const std::string& failure : outcome.PageFailures)
        EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
}

bool HasRefusedHeader(const Outcome& outcome)
{
    for (const std::string& failure : outcome.PageFailures)
        if (failure == "the module refused the page's header")
            return true;
    return false;
}

TEST(FaultInjection, EveryAllocationRefusedInTurn)
{
    for (const Sample& sample : SmallSamples()) {
        SCOPED_TRACE(sample.Name);
        FaultStream stream;
        const int64_t held = HeapSeamLiveBlocks();
        const Outcome clean = RunFaulty(sample, {}, &stream);
        ASSERT_TRUE(clean.Result.Failure.empty()) << clean.Result.Failure;
        for (const std::string& failure : clean.PageFailures)
            ASSERT_EQ(failure, "");
        int64_t sites = 0;
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
            HeapSeamFailAt(0);
            const Outcome outcome = RunFaulty(sample, {.FailAllocationAt = n}, &stream);
            ExpectClean(outcome, held);
            // RunFaulty resets the seam after the session: its count says whether n was reached.
            if (outcome.Result.Failure.empty() && !HasRefusedHeader(outcome)) {
                EXPECT_EQ(outcome.PageFailures, clean.PageFailures);
                break;      // the session made fewer than n allocations: every site was tried
            }
            // The FilterProc and the LocalStream fail the session; a line buffer its page.
            if (n <= 3)
                EXPECT_NE(outcome.Result.Failure, "") << "refused allocation " << n;
            else
                EXPECT_TRUE(HasRefusedHeader(outcome));
            ++sites;
            ASSERT_LT(n, 100);
        }
        EXPECT_GE(sites, 4);    // FilterProc, LocalStream, its buffer, a LineBuffer at least
        std::printf("%-24s %2lld allocations refused in turn\n", sample.Name.c_str(),
                    static_cast<long long>(sites));
    }
}

// With the default read buffer and with one of 1 KiB, which needs more reads per file.
TEST(FaultInjection, EveryStreamCallFailingInTurn)
{
    for (const Sample& sample : SmallSamples()) {
        for (const int32_t use32Bit : {0, 1}) {
            const uint32_t sizeKiB = 1;
            if (use32Bit != 0)
                UTSetGlobalOption(ReadBufferOption, &sizeKiB, sizeof sizeKiB);
            SCOPED_TRACE(sample.Name + (use32Bit != 0 ? ", 32-bit host, 1 KiB buffer"
                                                      : ", 64-bit host, 2 KiB buffer"));
            FaultStream stream;
            const int64_t held = HeapSeamLiveBlocks();
            const Outcome clean = RunFaulty(sample, {.Use32Bit = use32Bit}, &stream);
            const uint32_t reads = stream.Reads, seeks = stream.Seeks, tells = stream.Tells;
            ASSERT_GT(reads, 0u);
            struct Kind {
                const char* Name;
                uint32_t Calls;
                uint32_t Faults::*At;
            };
            const Kind kinds[] = {{"read", reads, &Faults::FailReadAt},
                                  {"seek", seeks, &Faults::FailSeekAt},
                                  {"tell", tells, &Faults::FailTellAt}};
            for (const Kind& kind : kinds) {
                for (uint32_t call = 1; call <= kind.Calls; ++call) {
                    SCOPED_TRACE(std::string(kind.Name) + " " + std::to_string(call) + " fails");
                    Faults faults = {.Use32Bit = use32Bit};
                    faults.*kind.At = call;
                    const Outcome outcome = RunFaulty(sample, faults, &stream);
                    ExpectClean(outcome, held);
                    EXPECT_GE(outcome.Result.Pages, 1);
                    EXPECT_LE(outcome.Result.Pages, clean.Result.Pages + 1);
                }
            }
            UTSetGlobalOption(ReadBufferOption, nullptr, 0);
            std::printf("%-24s %s: %3u reads, %3u seeks, %3u tells failed in turn\n",
                        sample.Name.c_str(), use32Bit != 0 ? "32-bit, 1 KiB" : "64-bit, 2 KiB",
                        reads, seeks, tells);
        }
    }
}

// The page reader runs a session of its own per page: each of its allocations refused in turn
// fails a page with a one-line reason, and every page is still tried.
TEST(FaultInjection, PageReaderAllocationsRefusedInTurn)
{
    for (const Sample& sample : SmallSamples()) {
        SCOPED_TRACE(sample.Name);
        FaultStream stream;
        const int64_t held = HeapSeamLiveBlocks();
        const Outcome clean = ReadEveryPage(sample, {}, &stream);
        ASSERT_FALSE(AnyPageFailed(clean)) << clean.PageFailures[0];
        int64_t sites = 0;
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
            const Outcome outcome = ReadEveryPage(sample, {.FailAllocationAt = n}, &stream);
            ExpectClean(outcome, held);
            EXPECT_EQ(outcome.PageFailures.size(), clean.PageFailures.size());
            if (!AnyPageFailed(outcome))
                break;
            ++sites;
            ASSERT_LT(n, 200);
        }
        EXPECT_GE(sites, 4);
        std::printf("%-24s page reader: %2lld allocations refused in turn\n", sample.Name.c_str(),
                    static_cast<long long>(sites));
    }
}

TEST(FaultInjection, PageReaderStreamCallsFailingInTurn)
{
    for (const Sample& sample : SmallSamples()) {
        SCOPED_TRACE(sample.Name);
        FaultStream stream;
        const int64_t held = HeapSeamLiveBlocks();
        ReadEveryPage(sample, {}, &stream);
        const uint32_t reads = stream.Reads, seeks = stream.Seeks, tells = stream.Tells;
        for (uint32_t call = 1; call <= reads + seeks + tells; ++call) {
            Faults faults = {};
            if (call <= reads)
                faults.FailReadAt = call;
            else if (call <= reads + seeks)
                faults.FailSeekAt = call - reads;
            else
                faults.FailTellAt = call - reads - seeks;
            SCOPED_TRACE("call " + std::to_string(call) + " fails");
            ExpectClean(ReadEveryPage(sample, faults, &stream), held);
        }
        std::printf("%-24s page reader: %3u reads, %3u seeks, %3u tells failed in turn\n",
                    sample.Name.c_str(), reads, seeks, tells);
    }
}

} // namespace
