// VwStreamRead, the read loop: decode a line, assemble it, hand it over, break. And the
// position pair VwStreamTell and VwStreamSeek that let a host leave and resume at any break.
#include "input/readers.h"
#include "interface/so_routines.h"
#include "raster/decode_line.h"
#include "raster/image_header.h"
#include "raster/pixel_assembly.h"

namespace {

void DeliverLine(FilterProc* proc, const LineConversion& conversion)
{
    DecodeLine(proc);
    switch (conversion.Deliver) {
    case Delivery::LineBuffer: CallSoScanLine(proc, proc->LineBuffer); break;
    case Delivery::ConvBuffer:
        conversion.Convert(proc);
        CallSoScanLine(proc, proc->ConvLine);
        break;
    case Delivery::AbortThenConv:       // nothing converts this layout: ConvBuffer as it is
        CallSoAbort(proc);
        CallSoScanLine(proc, proc->ConvLine);
        break;
    case Delivery::None: break;
    }
}

} // namespace

extern "C" PCXFILTER_API uint16_t VwStreamRead(LocalStream* local, FilterProc* proc)
{
    proc->InRead = 1;
    proc->CurrentStream = local;
    if (proc->FileId == FileIdDcx && LocalTell(local) < proc->PageOffset + PcxHeaderBytes)
        LocalSeek(proc->PageOffset + PcxHeaderBytes, proc);    // where a page's lines start

    // Without a usable header (no section start yet, or its load failed) lines are counted
    // and broken like lines after the end of input: nothing is read or handed over.
    const bool usable = HasUsableHeader(proc);
    const LineConversion conversion =
        usable ? ChooseConversion(proc) : LineConversion{Delivery::None, nullptr};
    for (;;) {
        if (proc->EofFlag == 0 && usable)
            DeliverLine(proc, conversion);
        proc->Row = int16_t(proc->Row + 1);
        uint16_t kind = BreakLine;
        if (proc->Row == proc->Height) {
            proc->Section = int16_t(proc->Section + 1);
            kind = proc->Section < proc->SectionCount ? BreakSection : BreakEnd;
        }
        if (CallSoBreak(proc, kind) != 0)
            break;
    }
    proc->InRead = 0;
    return StatusOk;
}

extern "C" PCXFILTER_API uint16_t VwStreamTell(LocalStream* local, FilterProc* proc)
{
    proc->CurrentStream = local;
    proc->SavedPosition = LocalTell(local);
    return StatusOk;
}

extern "C" PCXFILTER_API uint16_t VwStreamSeek(LocalStream* local, FilterProc* proc)
{
    proc->CurrentStream = local;
    if (proc->LoadedSection != proc->Section)
        LoadSectionHeader(proc);    // silently: the host hears nothing of the reload
    LocalSeek(proc->SavedPosition, proc);
    return StatusOk;
}
