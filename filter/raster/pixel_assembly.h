// Pixel assembly: planar samples in LineBuffer become packed pixels of OutBpp bits in
// ConvBuffer. Reads no input, allocates nothing, calls no host routine.
#pragma once

#include "interface/filter_proc.h"

void MergePlanes4(FilterProc* proc);
void MergePlanes8(FilterProc* proc);
void InterleavePlanes(FilterProc* proc);
void InterleaveFourPlanes(FilterProc* proc);
void Expand15To24(FilterProc* proc);

// What the read loop does with a decoded line.
enum class Delivery : uint8_t {
    LineBuffer,     // hand over LineBuffer as decoded
    ConvBuffer,     // run Convert, hand over ConvBuffer
    AbortThenConv,  // call SoAbort, hand over ConvBuffer unwritten (zeroed at allocation)
    None,           // no SoScanLine for the line
};
struct LineConversion {
    Delivery Deliver;
    void (*Convert)(FilterProc*);   // null unless Deliver is ConvBuffer
};
// The same for every line of a section: by OutBpp, NPlanes, BitsPerPlane and, for the RGBA
// layout, the ImageFlags the header announced.
LineConversion ChooseConversion(const FilterProc* proc);

// Bytes of ConvBuffer the section needs; 0 when it needs none. Covers the longest line any
// conversion writes and the line length the BitmapHeader announces.
size_t ConvBufferBytes(const FilterProc* proc);
// Bytes a delivered line of Width pixels of OutBpp bits takes (0 for a negative Width).
size_t AnnouncedLineBytes(const FilterProc* proc);
