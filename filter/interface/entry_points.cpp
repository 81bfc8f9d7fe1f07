// The instance entry points: the EntryTable, FilterProc allocation and release, user values,
// SaveData copies, and the four that do nothing.
#include "interface/filter_proc.h"
#include "platform/heap.h"

#include <cstring>

namespace {

// One row per EntryTable slot: the entry, or null, and the first interface version that
// writes the slot. Slots a host's version does not reach are left as the host had them.
struct EntrySlot {
    void* Entry;
    uint16_t FromVersion;
};
template <typename Fn>
void* EntryAddress(Fn entry)
{
    return reinterpret_cast<void*>(entry);
}

} // namespace

extern "C" PCXFILTER_API void VwGetRtns(void** table, uint16_t version)
{
    const EntrySlot slots[EntryTableSize] = {
        {EntryAddress(&VwStreamOpen), 0},       {EntryAddress(&VwStreamSection), 0},
        {EntryAddress(&VwStreamRead), 0},       {EntryAddress(&VwStreamTell), 0},
        {EntryAddress(&VwStreamSeek), 0},       {EntryAddress(&VwGetInfo), 0},
        {EntryAddress(&VwGetData), 0},          {EntryAddress(&VwSetData), 0},
        {EntryAddress(&VwLocalUp), 0},          {EntryAddress(&VwLocalDown), 0},
        {EntryAddress(&VwAllocProc), 0},        {EntryAddress(&VwFreeProc), 0},
        {EntryAddress(&VwSetUser), 0},          {EntryAddress(&VwSetSoRtn), 0},
        {EntryAddress(&VwStreamClose), 0},      {nullptr, 0},
        {nullptr, 0},                           {EntryAddress(&VwStreamReadRecord), 0},
        {EntryAddress(&VwDoSpecial), 19},       {nullptr, 23},
        {nullptr, 23},                          {nullptr, 23},
        {nullptr, 23},                          {nullptr, 30},
        {nullptr, 30}, {nullptr, 30}, {nullptr, 30}, {nullptr, 30}, {nullptr, 30},
        {nullptr, 30}, {nullptr, 30}, {nullptr, 30}, {nullptr, 30}, {nullptr, 30},
    };
    for (int slot = 0; slot < EntryTableSize; ++slot)
        if (version >= slots[slot].FromVersion)
            table[slot] = slots[slot].Entry;
}

extern "C" PCXFILTER_API FilterProc* VwAllocProc(void)
{
    auto* proc = static_cast<FilterProc*>(AllocateZeroed(sizeof(FilterProc)));
    if (proc != nullptr)
        proc->SelfPtr = proc;
    return proc;
}

extern "C" PCXFILTER_API void VwFreeProc(FilterProc* proc)
{
    if (proc != nullptr && proc->SelfPtr != nullptr)
        ReleaseBlock(proc->SelfPtr);
}

extern "C" PCXFILTER_API void VwSetUser(void* user1, void* user2, FilterProc* proc)
{
    proc->User1 = user1;
    proc->User2 = user2;
}

extern "C" PCXFILTER_API void VwGetData(void* saveData12, FilterProc* proc)
{
    std::memcpy(saveData12, proc, sizeof(SaveData));
}

extern "C" PCXFILTER_API void VwSetData(const void* saveData12, FilterProc* proc)
{
    std::memcpy(proc, saveData12, sizeof(SaveData));
}

extern "C" PCXFILTER_API void VwStreamReadRecord(void) {}
extern "C" PCXFILTER_API void VwDoSpecial(void) {}
extern "C" PCXFILTER_API void VwGetSectionData(void) {}
extern "C" PCXFILTER_API void VwSetSectionData(void) {}
