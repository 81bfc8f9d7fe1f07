// SendPaletteEntries: the entries of each palette source. The stored palettes are read here
// and nowhere else, and the stream goes back to the page's first line afterwards.
#include "raster/palettes.h"
#include "input/readers.h"
#include "interface/so_routines.h"

namespace {

template <size_t N>
void SendTable(FilterProc* proc, const std::array<Rgb, N>& table)
{
    for (const Rgb& entry : table)
        CallSoPaletteEntry(proc, entry.Red, entry.Green, entry.Blue);
}

// Entries stored as red, green, blue bytes; a byte past the end of input gives 255.
void SendStoredEntries(FilterProc* proc, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t red = uint8_t(ReadByte(proc));
        const uint8_t green = uint8_t(ReadByte(proc));
        const uint8_t blue = uint8_t(ReadByte(proc));
        CallSoPaletteEntry(proc, red, green, blue);
    }
}

void SendHeader16(FilterProc* proc)
{
    LocalSeek(proc->PageOffset + PcxHeaderPaletteOffset, proc);
    SendStoredEntries(proc, PcxHeaderPaletteEntries);
    LocalSeek(proc->PageOffset + PcxHeaderBytes, proc);
}

// The end of the file, asked of the host itself: the one place the raster code goes around
// the LocalStream. False when the host cannot seek to its end or tell where that is.
bool FindEndOfFile(FilterProc* proc)
{
    LocalStream* stream = proc->CurrentStream;
    HostStream* host = stream->Host;
    if (host->Seek(host, SeekFromEnd, 0) != 0)
        return false;
    uint32_t size = 0;
    if (host->Tell(host, &size) != 0)
        return false;
    LocalReposition(stream, size);
    proc->NextPageOffset = LocalTell(stream);
    return true;
}

// The marker and 256 entries in the last 769 bytes of the page's data. A DCX page with a
// successor knows where its data end; otherwise that is the end of the file. When the host
// cannot tell its size there is nothing to look behind: no entries.
void SendTrailing256(FilterProc* proc)
{
    const bool endKnown = proc->NextPageOffset != 0 || FindEndOfFile(proc);
    if (endKnown) {
        LocalSeek(proc->NextPageOffset - PcxTrailingPaletteBytes, proc);
        if (ReadByte(proc) == PcxTrailingPaletteMarker)
            SendStoredEntries(proc, PcxTrailingPaletteEntries);
    }
    LocalSeek(proc->PageOffset + PcxHeaderBytes, proc);
}

} // namespace

void SendPaletteEntries(FilterProc* proc)
{
    switch (proc->PaletteMode) {
    case PaletteDefault16: SendTable(proc, PaletteDefault16Table); break;
    case PaletteHeader16: SendHeader16(proc); break;
    case PaletteTrailing256: SendTrailing256(proc); break;
    case PaletteEight: SendTable(proc, PaletteEightTable); break;
    case PaletteFixed256: SendTable(proc, PaletteFixed256Table); break;
    default: break;                                 // PaletteNone: begin and end only
    }
}
