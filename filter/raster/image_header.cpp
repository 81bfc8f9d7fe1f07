// ReadImageHeader and what both header loaders share: the PCX header of a file or DCX page
// (found through the page table), the Ami Pro Snapshot header, the image-kind tables, and
// the line buffers sized once per section.
#include "raster/image_header.h"
#include "input/local_stream.h"
#include "input/readers.h"
#include "platform/heap.h"
#include "raster/pixel_assembly.h"

#include <iterator>

namespace {

// One row of the image-kind tables: the image kind and palette source when Test holds.
enum class KindTest : uint8_t { OutBpp1, OutBpp24, RgbaAsked, GrayInfo, OneBitThreePlanes,
                                OneBitFourPlanes, Version3, OutBpp8, Always };
struct ImageKindRow {
    KindTest Test;
    uint32_t ImageFlags;
    uint8_t PaletteMode;
};
struct ImageKind {
    uint32_t ImageFlags;
    uint8_t PaletteMode;
};

// First matching row wins.
constexpr ImageKindRow PcxKinds[] = {
    {KindTest::OutBpp1, ImageMono, PaletteNone},
    {KindTest::OutBpp24, ImageRgb, PaletteNone},
    {KindTest::RgbaAsked, ImageRgb, PaletteNone},
    {KindTest::GrayInfo, ImageGray, PaletteNone},
    {KindTest::OneBitThreePlanes, ImagePalette, PaletteEight},
    {KindTest::Version3, ImagePalette, PaletteDefault16},
    {KindTest::OutBpp8, ImagePalette, PaletteTrailing256},
    {KindTest::Always, ImagePalette, PaletteHeader16},
};
// An Ami Pro Snapshot has no PaletteInfo and is never gray.
constexpr ImageKindRow AmiKinds[] = {
    {KindTest::OutBpp1, ImageMono, PaletteNone},
    {KindTest::OutBpp24, ImageRgb, PaletteNone},
    {KindTest::RgbaAsked, ImageRgb, PaletteNone},
    {KindTest::OneBitThreePlanes, ImagePalette, PaletteEight},
    {KindTest::OneBitFourPlanes, ImagePalette, PaletteDefault16},
    {KindTest::OutBpp8, ImagePalette, PaletteFixed256},
    {KindTest::Always, ImagePalette, PaletteNone},
};

bool KindTestHolds(KindTest test, const FilterProc* proc, uint32_t outBpp)
{
    switch (test) {
    case KindTest::OutBpp1: return outBpp == 1;
    case KindTest::OutBpp24: return outBpp == 24;
    case KindTest::RgbaAsked: return IsRgbaLayout(proc) && proc->CurrentStream->DeliverRgba != 0;
    case KindTest::GrayInfo: return proc->PaletteInfo == PcxPaletteInfoGray;
    case KindTest::OneBitThreePlanes: return proc->BitsPerPlane == 1 && proc->NPlanes == 3;
    case KindTest::OneBitFourPlanes: return proc->BitsPerPlane == 1 && proc->NPlanes == 4;
    case KindTest::Version3: return proc->Version == PcxVersionNoPalette;
    case KindTest::OutBpp8: return outBpp == 8;
    case KindTest::Always: return true;
    }
    return true;
}

template <size_t N>
ImageKind FirstMatch(const ImageKindRow (&rows)[N], const FilterProc* proc, uint32_t outBpp)
{
    for (const ImageKindRow& row : rows)
        if (KindTestHolds(row.Test, proc, outBpp))
            return {row.ImageFlags, row.PaletteMode};
    return {ImagePalette, PaletteNone};     // unreachable: each table ends with Always
}

// The DCX page table: entries n and n + 1 give where page n starts and ends. A page with a
// successor makes the section count run one page ahead of the reader.
void FindDcxPage(FilterProc* proc)
{
    LocalSeek(uint32_t(DcxPageTableOffset + DcxPageEntryBytes * int32_t(proc->LoadedSection)),
              proc);
    proc->PageOffset = ReadDword(proc);
    proc->NextPageOffset = ReadDword(proc);
    LocalSeek(proc->PageOffset, proc);
    const int32_t loaded = proc->LoadedSection;
    if (proc->NextPageOffset != 0 && proc->SectionCount <= loaded + 1)
        proc->SectionCount = int16_t(loaded + 2);
}

bool ReadPcxFields(FilterProc* proc)
{
    if (proc->EofFlag != 0)
        return false;
    if (ReadByte(proc) != PcxManufacturer)
        return false;
    proc->Version = uint8_t(ReadByte(proc));
    proc->Encoding = uint8_t(ReadByte(proc));
    proc->BitsPerPlane = uint8_t(ReadByte(proc));
    // Common writers store plain lines under Encoding 0; run-length decoding those is garbage.
    proc->RawData = proc->Encoding == PcxEncodingPlain ? 1 : 0;
    proc->Xmin = int16_t(ReadWord(proc));
    proc->Ymin = int16_t(ReadWord(proc));
    proc->Xmax = int16_t(ReadWord(proc));
    proc->Ymax = int16_t(ReadWord(proc));
    proc->HDpi = ReadWord(proc);
    proc->VDpi = ReadWord(proc);
    LocalSeek(proc->PageOffset + PcxNPlanesOffset, proc);  // past the palette and reserved byte
    proc->NPlanes = uint16_t(ReadByte(proc));   // full 16-bit result: past the end is 0xFFFF
    proc->BytesPerLine = int16_t(ReadWord(proc));
    proc->PaletteInfo = ReadWord(proc);
    proc->BitmapHeader.PixelBits = DeriveOutBpp(proc->BitsPerPlane, proc->NPlanes);
    LocalSeek(proc->PageOffset + PcxHeaderBytes, proc);    // the first stored line
    proc->Width = int16_t(proc->Xmax - proc->Xmin + 1);
    proc->Height = int16_t(proc->Ymax - proc->Ymin + 1);
    const ImageKind kind = FirstMatch(PcxKinds, proc, OutBpp(proc));
    proc->BitmapHeader.ImageFlags = kind.ImageFlags;
    proc->PaletteMode = kind.PaletteMode;
    return true;
}

bool ReadAmiFields(FilterProc* proc)
{
    if (proc->EofFlag != 0)
        return false;
    if (ReadByte(proc) != AmiSignatureByte || ReadByte(proc) != AmiSignatureByte)
        return false;
    proc->RawData = 1;
    proc->Width = int16_t(ReadWord(proc));
    proc->Height = int16_t(ReadWord(proc));
    proc->BytesPerLine = int16_t(ReadWord(proc));
    proc->BitsPerPlane = uint8_t(ReadByte(proc));
    proc->NPlanes = uint16_t(ReadByte(proc));
    proc->BitmapHeader.PixelBits = DeriveOutBpp(proc->BitsPerPlane, proc->NPlanes);
    LocalReposition(proc->CurrentStream,    // to the first line; EofFlag kept
                    LocalTell(proc->CurrentStream) + AmiSkippedBytes);
    const ImageKind kind = FirstMatch(AmiKinds, proc, OutBpp(proc));
    proc->BitmapHeader.ImageFlags = kind.ImageFlags;
    proc->PaletteMode = kind.PaletteMode;
    return true;
}

void FillBitmapHeader(FilterProc* proc)
{
    BitmapHeader& header = proc->BitmapHeader;
    header.StructSize = sizeof(BitmapHeader);
    header.ImageWidth = proc->Width;
    header.ImageHeight = proc->Height;
    header.SliceWidth = proc->Width;
    header.SliceRows = 1;
    header.SliceCount = 1;
}

bool AllocateLineBuffers(FilterProc* proc)
{
    const int32_t lineBytes = int32_t(proc->NPlanes) * proc->BytesPerLine;
    if (lineBytes < 0)
        return false;
    // A line handed over as decoded must still be as long as the BitmapHeader announces;
    // the tail past the stored bytes stays zero from the allocation.
    const size_t announced = AnnouncedLineBytes(proc);
    const size_t lineBufferBytes = announced > size_t(lineBytes) ? announced : size_t(lineBytes);
    proc->LineBuffer = static_cast<uint8_t*>(AllocateZeroed(lineBufferBytes));
    if (proc->LineBuffer == nullptr)
        return false;
    for (int plane = 0; plane < proc->NPlanes; ++plane)
        proc->PlanePtr[plane] = proc->LineBuffer + plane * proc->BytesPerLine;

    const size_t convBytes = ConvBufferBytes(proc);
    if (convBytes == 0)
        return true;
    proc->ConvBuffer = static_cast<uint8_t*>(AllocateZeroed(convBytes));
    proc->ConvLine = proc->ConvBuffer;
    if (proc->ConvBuffer == nullptr) {
        ReleaseLineBuffers(proc);
        return false;
    }
    return true;
}

} // namespace

void ReleaseLineBuffers(FilterProc* proc)
{
    ReleaseBlock(proc->LineBuffer);
    ReleaseBlock(proc->ConvBuffer);
    proc->LineBuffer = nullptr;
    proc->ConvBuffer = nullptr;
    for (uint8_t*& plane : proc->PlanePtr)
        plane = nullptr;
}

uint16_t ReadImageHeader(FilterProc* proc)
{
    proc->BitmapHeader = {};
    proc->InRead = 0;
    proc->PaletteMode = PaletteNone;
    proc->PageOffset = 0;
    proc->NextPageOffset = 0;
    for (uint8_t*& plane : proc->PlanePtr)
        plane = nullptr;

    bool read = false;
    switch (proc->FileId) {
    case FileIdDcx:
        FindDcxPage(proc);
        read = ReadPcxFields(proc);
        break;
    case FileIdPcx: read = ReadPcxFields(proc); break;  // wherever the stream stands
    case FileIdAmiSnapshot: read = ReadAmiFields(proc); break;
    default: break;
    }
    if (!read)
        return StatusFailed;
    FillBitmapHeader(proc);
    if (proc->NPlanes > 4)
        return StatusFailed;
    return AllocateLineBuffers(proc) ? StatusOk : StatusFailed;
}

uint16_t LoadSectionHeader(FilterProc* proc)
{
    ReleaseLineBuffers(proc);
    proc->LoadedSection = proc->Section;
    return ReadImageHeader(proc);
}

bool HasUsableHeader(const FilterProc* proc)
{
    return proc->LineBuffer != nullptr;
}
