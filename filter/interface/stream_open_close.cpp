// VwStreamOpen and VwStreamClose: the start and end of one file on a FilterProc.
#include "interface/format_table.h"
#include "raster/image_header.h"

#include <cstring>

extern "C" PCXFILTER_API uint16_t VwStreamOpen(LocalStream* local, uint16_t fileId, void*,
                                               void* fileInfo, FilterProc* proc)
{
    proc->CurrentStream = local;
    proc->FileId = fileId;
    proc->LoadedSection = -1;
    proc->Section = 0;
    proc->SectionCount = 1;
    proc->EofFlag = 0;
    // Marked empty, not released: a file is closed before another is opened.
    proc->LineBuffer = nullptr;
    proc->ConvBuffer = nullptr;

    auto* info = static_cast<uint8_t*>(fileInfo);
    const uint32_t contentKind = FileInfoContentKind;
    const uint32_t contentFlags = FileInfoContentFlags;
    std::memcpy(info + offsetof(FileInfo, ContentKind), &contentKind, 4);
    std::memcpy(info + offsetof(FileInfo, ContentFlags), &contentFlags, 4);
    for (const FormatRow& row : FormatTable)
        if (row.FileId == fileId)
            std::memcpy(info + offsetof(FileInfo, FormatName), row.Name, std::strlen(row.Name) + 1);
    return StatusOk;
}

extern "C" PCXFILTER_API void VwStreamClose(LocalStream* local, FilterProc* proc)
{
    proc->CurrentStream = local;
    ReleaseLineBuffers(proc);
}
