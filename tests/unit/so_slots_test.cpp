// The So routine slots: where each id lands, which ids are refused, what a null routine and the
// reset leave behind.
#include "unit_rig.h"

#include "interface/so_routines.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A distinct, never-called routine address per id, to see which slot a registration filled.
SoRoutine Marker(int id) { return reinterpret_cast<SoRoutine>(uintptr_t(0x10000 + 16 * id)); }

// Copies the whole table, so a snapshot keeps its values when a later registration writes to the
// record.
std::vector<SoRoutine> Slots(const FilterProc* proc)
{
    return {proc->SoRoutineTable, proc->SoRoutineTable + SoRoutineSlotCount};
}

struct SlotCase {
    const char* name;
    int16_t id;
    int slot;   // -1: the id changes no slot
};
// The slot is not simply id - 1: id 5 lands in slot 4, but 113 takes slot 30, four slots from 31
// follow for the run opened by 109, and 31 only comes at slot 35. The rows sit at the edges of
// such runs, where an off-by-one would show.
const SlotCase SlotCases[] = {
    {"first id, first slot", 1, 0},
    {"SoBreak", 5, 4},
    {"SoScanLine", 30, 29},
    {"113 right after 30", 113, 30},
    {"109 opens its run", 109, 31},
    {"31 after the 109 run", 31, 35},
    {"104 alone", 104, 40},
    {"69 ends its run", 69, 74},
    {"122 alone", 122, 75},
    {"114 alone", 114, 82},
    {"103 ends its run", 103, 110},
    {"118", 118, 118},
    {"121", 121, 121},
    {"123 fills the last slot", 123, 122},
    {"0 refused", 0, -1},
    {"-1 refused", -1, -1},
    {"124 refused", 124, -1},
    {"119 has no slot", 119, -1},
    {"120 has no slot", 120, -1},
    {"-32768 refused", -32768, -1},
};

TEST(SoSlots, EachIdFillsItsSlotAlone)
{
    for (const SlotCase& c : SlotCases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps an earlier case's marker out of the table.
        StreamRig rig({});
        const std::vector<SoRoutine> before = Slots(rig.Proc);
        VwSetSoRtn(c.id, Marker(c.id), rig.Proc);
        // Starting from the snapshot checks the neighbours too: an accepted id may change one
        // entry, a refused id none.
        std::vector<SoRoutine> expected = before;
        if (c.slot >= 0)
            expected[size_t(c.slot)] = Marker(c.id);
        EXPECT_EQ(Slots(rig.Proc), expected);
    }
}

// The map is one-to-one: the 121 accepted ids fill the 121 slots other than 119 and 120.
TEST(SoSlots, AcceptedIdsCoverEverySlotButTwoOnce)
{
    StreamRig rig({});
    // Ids 119 and 120 are passed as well, so their refusal is exercised.
    for (int id = 1; id <= SoLastId; ++id)
        VwSetSoRtn(int16_t(id), Marker(id), rig.Proc);
    std::set<SoRoutine> seen;
    for (int slot = 0; slot < SoRoutineSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const SoRoutine routine = rig.Proc->SoRoutineTable[slot];
        if (slot == 119 || slot == 120) {
            EXPECT_EQ(routine, nullptr);
            continue;
        }
        // The rig's VwLocalUp put NoOpRoutine here; finding it still means no id reached the slot.
        EXPECT_NE(routine, &NoOpRoutine);
        // The insert fails if two slots hold the same marker.
        EXPECT_TRUE(seen.insert(routine).second);
    }
    EXPECT_EQ(seen.size(), 121u);
    EXPECT_EQ(seen.count(Marker(119)) + seen.count(Marker(120)), 0u);
}

TEST(SoSlots, NullRoutineStoresNoOpRoutine)
{
    StreamRig rig({});
    // Fills the slot first, so the NoOpRoutine found below must come from the null registration
    // and not from the rig's setup.
    VwSetSoRtn(SoBreakId, Marker(SoBreakId), rig.Proc);
    VwSetSoRtn(SoBreakId, nullptr, rig.Proc);
    EXPECT_EQ(rig.Proc->SoRoutineTable[4], &NoOpRoutine);
}

TEST(SoSlots, LocalUpResetsEverySlotAnIdReaches)
{
    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    for (int slot = 0; slot < SoRoutineSlotCount; ++slot)
        EXPECT_EQ(proc->SoRoutineTable[slot], nullptr);     // a new record: all empty

    pcxhost::FaultStream host;
    pcxhost::InitFaultStream(nullptr, 0, &host);
    LocalStream* local = nullptr;
    VwLocalUp(pcxhost::FaultStreamHost(&host), &local, proc);
    // Replaces what the first VwLocalUp stored, so the second has markers to reset.
    for (int id = 1; id <= SoLastId; ++id)
        VwSetSoRtn(int16_t(id), Marker(id), proc);
    LocalStream* second = nullptr;
    VwLocalUp(pcxhost::FaultStreamHost(&host), &second, proc);
    for (int slot = 0; slot < SoRoutineSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        // Slots 119 and 120 keep the null from allocation, since neither registration nor reset
        // writes them.
        EXPECT_EQ(proc->SoRoutineTable[slot],
                  slot == 119 || slot == 120 ? nullptr : &NoOpRoutine);
    }
    HostStream* back = nullptr;
    VwLocalDown(second, &back);
    VwLocalDown(local, &back);
    VwFreeProc(proc);
}

} // namespace
