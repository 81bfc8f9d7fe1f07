// The So routine slots of a FilterProc: the id-to-slot map, the reset that VwLocalUp runs, and
// typed calls of the eight routines the module calls. Only the section start, the palettes and
// the read loop call them, and only through these functions.
#pragma once

#include "interface/filter_proc.h"

#include <array>

extern "C" void NoOpRoutine(void);

// Runs of ids that map to consecutive slots, in slot order.
struct IdRun {
    int16_t FirstId, LastId, FirstSlot;
};
constexpr IdRun SlotRuns[] = {
    {1, 30, 0},     {113, 113, 30}, {109, 112, 31}, {31, 35, 35},   {104, 104, 40},
    {36, 69, 41},   {122, 122, 75}, {70, 75, 76},   {114, 114, 82}, {76, 103, 83},
    {105, 108, 111}, {115, 118, 115}, {121, 121, 121}, {123, 123, 122},
};
constexpr std::array<int16_t, 124> SlotOfId = [] {
    std::array<int16_t, 124> slot{};
    slot.fill(-1);                                  // -1: this id reaches no slot
    for (const IdRun& run : SlotRuns)
        for (int id = run.FirstId; id <= run.LastId; ++id)
            slot[id] = int16_t(run.FirstSlot + (id - run.FirstId));
    return slot;
}();
static_assert(SlotOfId[0] == -1 && SlotOfId[30] == 29 && SlotOfId[113] == 30);
static_assert(SlotOfId[104] == 40 && SlotOfId[122] == 75 && SlotOfId[123] == 122);
static_assert(SlotOfId[119] == -1 && SlotOfId[120] == -1);

// Every slot an id reaches gets NoOpRoutine; slots 119 and 120 are left as they are.
void ResetRoutineSlots(FilterProc* proc);

// The typed calls. A slot holding NoOpRoutine (or nothing) is not called at all; an unregistered
// SoBreak answers "stop" (1), so a read loop without a host answer still ends.
template <typename Routine>
inline Routine SlotOf(const FilterProc* proc, int16_t id)
{
    return reinterpret_cast<Routine>(proc->SoRoutineTable[SlotOfId[id]]);
}
inline bool IsRegistered(const FilterProc* proc, int16_t id)
{
    const SoRoutine routine = proc->SoRoutineTable[SlotOfId[id]];
    return routine != nullptr && routine != &NoOpRoutine;   // null: VwLocalUp never ran
}

inline uint16_t CallSoBreak(FilterProc* proc, uint16_t kind)
{
    if (!IsRegistered(proc, SoBreakId))
        return 1;
    return SlotOf<SoBreakFn>(proc, SoBreakId)(kind, 0, proc->User1, proc->User2);
}
inline void CallSoSectionKind(FilterProc* proc, uint32_t kind)
{
    if (IsRegistered(proc, SoSectionKindId))
        SlotOf<SoSectionKindFn>(proc, SoSectionKindId)(kind, 0, 0, proc->User1, proc->User2);
}
inline void CallSoAbort(FilterProc* proc)
{
    if (IsRegistered(proc, SoAbortId))
        SlotOf<SoAbortFn>(proc, SoAbortId)(1, proc->User1, proc->User2);
}
inline void CallSoBitmapHeader(FilterProc* proc)
{
    if (IsRegistered(proc, SoBitmapHeaderId))
        SlotOf<SoBitmapHeaderFn>(proc, SoBitmapHeaderId)(&proc->BitmapHeader, proc->User1,
                                                         proc->User2);
}
inline void CallSoPaletteBegin(FilterProc* proc)
{
    if (IsRegistered(proc, SoPaletteBeginId))
        SlotOf<SoPaletteBeginFn>(proc, SoPaletteBeginId)(proc->User1, proc->User2);
}
inline void CallSoPaletteEntry(FilterProc* proc, uint8_t red, uint8_t green, uint8_t blue)
{
    if (IsRegistered(proc, SoPaletteEntryId))
        SlotOf<SoPaletteEntryFn>(proc, SoPaletteEntryId)(red, green, blue, proc->User1,
                                                         proc->User2);
}
inline void CallSoPaletteEnd(FilterProc* proc)
{
    if (IsRegistered(proc, SoPaletteEndId))
        SlotOf<SoPaletteEndFn>(proc, SoPaletteEndId)(proc->User1, proc->User2);
}
inline void CallSoScanLine(FilterProc* proc, const uint8_t* line)
{
    if (IsRegistered(proc, SoScanLineId))
        SlotOf<SoScanLineFn>(proc, SoScanLineId)(line, proc->User1, proc->User2);
}
