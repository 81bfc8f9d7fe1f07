// Allocation failure as a loop: the heap seam refuses the Nth allocation, for N = 1, 2, ...
// until the call succeeds; each refused call must give its defined result and hold no block.
#include "unit_rig.h"

#include "interface/so_routines.h"
#include "platform/heap.h"
#include "raster/image_header.h"

#include <gtest/gtest.h>

namespace {

// Runs attempt(n) with the nth allocation refused until an attempt makes no more than n - 1
// allocations; returns how many attempts failed. The seam is off again afterwards.
template <typename Attempt>
int LoopOverFailures(Attempt attempt)
{
    for (int64_t n = 1; n < 100; ++n) {
        HeapSeamFailAt(n);
        attempt(n);
        if (HeapSeamAllocations() < n) {
            HeapSeamFailAt(0);
            return int(n - 1);
        }
    }
    HeapSeamFailAt(0);
    ADD_FAILURE() << "no attempt succeeded";
    return -1;
}

TEST(AllocationFailure, AllocProc)
{
    const int64_t live = HeapSeamLiveBlocks();
    const int failures = LoopOverFailures([&](int64_t n) {
        FilterProc* proc = VwAllocProc();
        if (HeapSeamAllocations() >= n) {
            EXPECT_EQ(proc, nullptr) << "refused allocation " << n;
            EXPECT_EQ(HeapSeamLiveBlocks(), live);
            return;
        }
        ASSERT_NE(proc, nullptr);
        EXPECT_EQ(proc->SelfPtr, proc);
        VwFreeProc(proc);
    });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(HeapSeamLiveBlocks(), live);
}

TEST(AllocationFailure, LocalUp)
{
    pcxhost::FaultStream host;
    pcxhost::InitFaultStream(nullptr, 0, &host);
    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    const int64_t live = HeapSeamLiveBlocks();
    const int failures = LoopOverFailures([&](int64_t n) {
        proc->SoRoutineTable[SlotOfId[SoBreakId]] = reinterpret_cast<SoRoutine>(uintptr_t(0x1000));
        LocalStream* local = reinterpret_cast<LocalStream*>(uintptr_t(0x2000));
        VwLocalUp(pcxhost::FaultStreamHost(&host), &local, proc);
        EXPECT_EQ(proc->SoRoutineTable[SlotOfId[SoBreakId]], &NoOpRoutine);  // reset either way
        if (HeapSeamAllocations() >= n) {
            EXPECT_EQ(local, nullptr) << "refused allocation " << n;
            EXPECT_EQ(HeapSeamLiveBlocks(), live);
            return;
        }
        ASSERT_NE(local, nullptr);
        HostStream* back = nullptr;
        VwLocalDown(local, &back);
        EXPECT_EQ(back, pcxhost::FaultStreamHost(&host));
    });
    EXPECT_EQ(failures, 2);                 // the record, then its buffer
    EXPECT_EQ(HeapSeamLiveBlocks(), live);
    EXPECT_TRUE(host.Calls.empty());
    VwFreeProc(proc);
}

// A layout with both line buffers: 8 bits in 3 planes.
TEST(AllocationFailure, ReadImageHeader)
{
    StreamRig rig(PcxHeader({.BitsPerPlane = 8, .Xmax = 99, .NPlanes = 3}));
    const int64_t live = HeapSeamLiveBlocks();
    const int failures = LoopOverFailures([&](int64_t n) {
        ReleaseLineBuffers(rig.Proc);
        LocalSeek(0, rig.Proc);
        rig.Proc->LoadedSection = rig.Proc->Section;
        const uint16_t status = ReadImageHeader(rig.Proc);
        if (HeapSeamAllocations() >= n) {
            EXPECT_EQ(status, 0xFFFF) << "refused allocation " << n;
            EXPECT_EQ(rig.Proc->LineBuffer, nullptr);
            EXPECT_EQ(rig.Proc->ConvBuffer, nullptr);
            EXPECT_EQ(rig.Proc->PlanePtr[0], nullptr);
            EXPECT_EQ(HeapSeamLiveBlocks(), live);
            return;
        }
        EXPECT_EQ(status, 0);
        EXPECT_NE(rig.Proc->LineBuffer, nullptr);
        EXPECT_NE(rig.Proc->ConvBuffer, nullptr);
        EXPECT_EQ(HeapSeamLiveBlocks(), live + 2);
    });
    EXPECT_GE(failures, 2);                 // at least LineBuffer, then ConvBuffer
    ReleaseLineBuffers(rig.Proc);
    EXPECT_EQ(HeapSeamLiveBlocks(), live);
}

} // namespace
