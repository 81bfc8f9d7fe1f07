// The little-endian readers over ReadByte, and LocalSeek. A missing byte counts as -1 in the
// sum, which gives the documented 0xFF.. and 0xFE.. patterns at the end of input.
#include "input/readers.h"

uint16_t ReadWord(FilterProc* proc)
{
    const int32_t low = ReadByte(proc);
    const int32_t high = ReadByte(proc);
    return uint16_t(low + high * 256);
}

uint32_t ReadDword(FilterProc* proc)
{
    int64_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value += int64_t(ReadByte(proc)) * (int64_t(1) << shift);
    return uint32_t(value);
}

uint16_t LocalSeek(uint32_t position, FilterProc* proc)
{
    proc->EofFlag = 0;
    return LocalReposition(proc->CurrentStream, position);
}
