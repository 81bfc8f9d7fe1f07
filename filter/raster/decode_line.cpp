// DecodeLine: the PCX run-length form and the plain form. Runs are cut at the end of the whole
// line (never carried into the next), and every byte missing from the input reads as 0xFF.
#include "raster/decode_line.h"
#include "input/readers.h"

#include <cstring>

void DecodeLine(FilterProc* proc)
{
    const int32_t lineBytes = int32_t(proc->NPlanes) * proc->BytesPerLine;
    if (lineBytes <= 0)
        return;
    uint8_t* line = proc->LineBuffer;

    if (proc->RawData != 0) {
        for (int32_t i = 0; i < lineBytes; ++i)
            line[i] = uint8_t(ReadByte(proc));      // -1 at the end: 0xFF
        return;
    }

    int32_t filled = 0;
    while (filled < lineBytes) {
        const uint8_t code = uint8_t(ReadByte(proc));
        if ((code & 0xC0) != 0xC0) {
            line[filled++] = code;
            continue;
        }
        int32_t count = code & 0x3F;
        if (count > lineBytes - filled)
            count = lineBytes - filled;             // the rest of the run is dropped
        const uint8_t value = uint8_t(ReadByte(proc)); // consumed even for a count of 0
        std::memset(line + filled, value, size_t(count));
        filled += count;
    }
}
