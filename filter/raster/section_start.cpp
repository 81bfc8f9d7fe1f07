// VwStreamSection: makes sure the current section's header is loaded, then sends the host
// the section kind, the BitmapHeader and, for palette images, the palette.
#include "interface/so_routines.h"
#include "raster/image_header.h"
#include "raster/palettes.h"

extern "C" PCXFILTER_API uint16_t VwStreamSection(LocalStream* local, FilterProc* proc)
{
    proc->CurrentStream = local;
    proc->Row = 0;
    if (proc->LoadedSection != proc->Section) {
        if (LoadSectionHeader(proc) != StatusOk)
            return StatusFailed;
    } else if (!HasUsableHeader(proc)) {
        return StatusFailed;    // its load failed (or none ran): its BitmapHeader is no header
    }
    CallSoSectionKind(proc, SectionBitmap);
    CallSoBitmapHeader(proc);
    if ((proc->BitmapHeader.ImageFlags & ImagePalette) == 0)
        return StatusOk;
    CallSoPaletteBegin(proc);
    SendPaletteEntries(proc);
    CallSoPaletteEnd(proc);
    return StatusOk;
}
