// The readers the decoder uses: bytes and little-endian words with the sticky EofFlag of the
// FilterProc, and the seek that clears it. All reading goes through proc->CurrentStream.
#pragma once

#include "input/local_stream.h"
#include "interface/filter_proc.h"

// 0..255, or -1 at end of input. Once EofFlag is set it answers -1 without touching the stream.
inline int16_t ReadByte(FilterProc* proc)
{
    if (proc->EofFlag != 0)
        return -1;
    const int16_t value = LocalGetByte(proc->CurrentStream);
    proc->EofFlag = value == -1 ? 1 : 0;
    return value;
}

// Little-endian; a missing byte counts as -1 (so 0xFEFF for nothing at all).
uint16_t ReadWord(FilterProc* proc);
uint32_t ReadDword(FilterProc* proc);

// Clears EofFlag, then LocalReposition of the current stream; its status.
uint16_t LocalSeek(uint32_t position, FilterProc* proc);
