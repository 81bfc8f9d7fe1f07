// AllocateZeroed and ReleaseBlock over the process heap, the POSIX stand-in for the heap calls,
// and the allocation-failure seam of the test build.
#include "platform/heap.h"

#include <cstdlib>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
namespace {
// Any non-null value names "the" heap; there is only one.
char ProcessHeapTag;
} // namespace

HANDLE GetProcessHeap() { return &ProcessHeapTag; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (heap == nullptr)
        return nullptr;
    // A heap block of 0 bytes is a valid, distinct block; malloc(0) may answer null.
    const size_t size = bytes == 0 ? 1 : bytes;
    return (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size) : std::malloc(size);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block)
{
    if (heap == nullptr)
        return 0;
    std::free(block);
    return 1;
}
#endif

#if defined(PCXFILTER_HEAP_SEAM)
namespace {
int64_t SeamFailAt = 0;
int64_t SeamAllocations = 0;
int64_t SeamLive = 0;
} // namespace

void HeapSeamFailAt(int64_t nthAllocation)
{
    SeamFailAt = nthAllocation;
    SeamAllocations = 0;
}
int64_t HeapSeamAllocations() { return SeamAllocations; }
int64_t HeapSeamLiveBlocks() { return SeamLive; }
#endif

void* AllocateZeroed(size_t bytes)
{
#if defined(PCXFILTER_HEAP_SEAM)
    if (++SeamAllocations == SeamFailAt)
        return nullptr;
#endif
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
#if defined(PCXFILTER_HEAP_SEAM)
    if (block != nullptr)
        ++SeamLive;
#endif
    return block;
}

void ReleaseBlock(void* block)
{
    if (block == nullptr)
        return;
#if defined(PCXFILTER_HEAP_SEAM)
    --SeamLive;
#endif
    HeapFree(GetProcessHeap(), 0, block);
}
