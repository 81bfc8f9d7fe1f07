// The header reader: loads the PCX, DCX-page or Ami Pro Snapshot header of the section about to
// be read, derives the delivered layout (OutBpp), the image kind and palette source, fills the
// BitmapHeader and sizes the two line buffers. Calls no So routine and reads no line.
#pragma once

#include "interface/filter_proc.h"

// Bits per delivered pixel from bits per sample and planes.
constexpr uint32_t DeriveOutBpp(uint32_t bitsPerPlane, uint32_t nPlanes)
{
    const uint32_t product = bitsPerPlane * nPlanes;
    switch (product) {
    case 2: case 3: return 4;
    case 5: case 6: case 7: return 8;
    case 16: return 24;
    default: return product;
    }
}

// 8 bits in 4 planes: red, green, blue and alpha planes. Delivered as RGBA only to a host that
// asked (DeliverRgbaOption); to the others it is a 32-bit palette (or gray) image without lines.
inline bool IsRgbaLayout(const FilterProc* proc)
{
    return proc->BitsPerPlane == 8 && proc->NPlanes == 4;
}

// Frees LineBuffer and ConvBuffer (each if present) and empties them and the plane pointers.
void ReleaseLineBuffers(FilterProc* proc);

// StatusOk when the header was read and the buffers allocated, else StatusFailed. The caller has released
// the line buffers and set LoadedSection.
uint16_t ReadImageHeader(FilterProc* proc);

// What both loaders do: release the buffers, mark Section loaded, read its header.
uint16_t LoadSectionHeader(FilterProc* proc);

// True when the loaded section has the buffers a line needs (a failed load leaves none).
bool HasUsableHeader(const FilterProc* proc);
