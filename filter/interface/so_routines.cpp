// VwSetSoRtn, NoOpRoutine and the slot reset: the host's side of the So routine table.
#include "interface/so_routines.h"

extern "C" void NoOpRoutine(void) {}

void ResetRoutineSlots(FilterProc* proc)
{
    for (const IdRun& run : SlotRuns)
        for (int slot = run.FirstSlot; slot <= run.FirstSlot + (run.LastId - run.FirstId); ++slot)
            proc->SoRoutineTable[slot] = &NoOpRoutine;
}

extern "C" PCXFILTER_API void VwSetSoRtn(int16_t id, SoRoutine routine, FilterProc* proc)
{
    if (id < 1 || id > SoLastId || SlotOfId[id] < 0)
        return;
    proc->SoRoutineTable[SlotOfId[id]] = routine != nullptr ? routine : &NoOpRoutine;
}
