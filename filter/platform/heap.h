// The process heap: every block the module takes comes from here. On Windows these are the
// system's own GetProcessHeap, HeapAlloc and HeapFree; elsewhere a layer of the same shapes over
// the C allocator. This is the only code in the module that asks which OS it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

// On Windows the system's declarations come from <windows.h> in heap.cpp alone: its macros
// (min, max, near, far, ...) stay out of every file that only allocates.
#if !defined(_WIN32)
using HANDLE = void*;
using DWORD = uint32_t;
using SIZE_T = size_t;
using LPVOID = void*;
using BOOL = int;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
#endif

// What the rest of the module calls: a zeroed block, or null when the heap refuses.
void* AllocateZeroed(size_t bytes);
// Gives a block from AllocateZeroed back; null is ignored.
void ReleaseBlock(void* block);

#if defined(PCXFILTER_HEAP_SEAM)
// Test builds only: make the Nth allocation from now fail (0: none fails) and count the blocks
// still held, so a test can walk every failure path and prove it frees what it took.
void HeapSeamFailAt(int64_t nthAllocation);
int64_t HeapSeamAllocations();  // allocations attempted since the last HeapSeamFailAt
int64_t HeapSeamLiveBlocks();   // blocks taken and not yet given back
#endif
