// The four conversions from planar samples to packed pixels, the table that picks one per
// section, and the buffer sizes they need. Reads no input and calls no host routine.
#include "raster/pixel_assembly.h"

namespace {

// One row per case, first match wins: OutBpp, the range of NPlanes, BitsPerPlane (0: any),
// ImageFlags (0: any). The 32-bit row needs the header's ImageRgb: without it the same planes
// are a palette image that gets no lines.
struct ConversionRow {
    uint32_t OutBpp;
    uint16_t MinPlanes, MaxPlanes;
    uint8_t BitsPerPlane;
    uint32_t ImageFlags;
    LineConversion Conversion;
};
constexpr uint16_t AnyPlanes = 0xFFFF;
constexpr ConversionRow ConversionRows[] = {
    {1, 0, AnyPlanes, 0, 0, {Delivery::LineBuffer, nullptr}},
    {4, 1, 1, 4, 0, {Delivery::LineBuffer, nullptr}},
    {4, 0, AnyPlanes, 0, 0, {Delivery::ConvBuffer, MergePlanes4}},
    {8, 1, 1, 0, 0, {Delivery::LineBuffer, nullptr}},
    {8, 0, AnyPlanes, 0, 0, {Delivery::ConvBuffer, MergePlanes8}},
    {24, 1, 1, 16, 0, {Delivery::ConvBuffer, Expand15To24}},
    {24, 3, AnyPlanes, 0, 0, {Delivery::ConvBuffer, InterleavePlanes}},
    {24, 0, AnyPlanes, 0, 0, {Delivery::AbortThenConv, nullptr}},
    {32, 4, 4, 8, ImageRgb, {Delivery::ConvBuffer, InterleaveFourPlanes}},
};

// The walk both merges share: pixel k's value joins its samples, the last plane in the high
// bits. Samples never straddle a byte: when the next one does not fit in what is left of the
// byte (only 3-bit samples meet this) it starts the next byte, so no shift goes negative and
// nothing past BytesPerLine is read.
template <typename Store>
void MergePlanes(FilterProc* proc, Store store)
{
    const int bits = proc->BitsPerPlane;
    const int planes = proc->NPlanes;
    const int32_t planeBytes = proc->BytesPerLine;
    const unsigned mask = (1u << bits) - 1;
    int shift = 8 - bits;
    int32_t i = 0;
    for (int32_t k = 0; k < proc->Width; ++k) {
        if (i >= planeBytes)
            return;     // the remaining pixels keep what ConvBuffer held
        unsigned value = 0;
        for (int p = planes - 1; p >= 0; --p)
            value = (value << bits) | ((unsigned(proc->PlanePtr[p][i]) >> shift) & mask);
        if (shift < bits) {
            ++i;
            shift = 8 - bits;
        } else {
            shift -= bits;
        }
        store(proc->ConvLine, k, uint8_t(value));
    }
}

// One byte of each of the first Components planes per plane byte: red, green, blue (and alpha).
// What the loop reads of proc is copied out first: stores through out could alias it.
template <int Components>
void InterleaveComponents(FilterProc* proc)
{
    const uint8_t* planes[Components];
    for (int c = 0; c < Components; ++c)
        planes[c] = proc->PlanePtr[c];
    uint8_t* out = proc->ConvLine;
    const int32_t planeBytes = proc->BytesPerLine;
    for (int32_t i = 0; i < planeBytes; ++i)
        for (int c = 0; c < Components; ++c)
            out[Components * i + c] = planes[c][i];
}

bool NeedsConvBuffer(const FilterProc* proc)
{
    const uint32_t outBpp = OutBpp(proc);
    return proc->NPlanes > 1 || outBpp == 24 ||
           (proc->NPlanes == 1 && outBpp == 4 && proc->BitsPerPlane != 4);
}

} // namespace

void MergePlanes4(FilterProc* proc)
{
    MergePlanes(proc, [](uint8_t* out, int32_t k, uint8_t value) {
        if ((k & 1) == 0)
            out[k / 2] = uint8_t(value << 4);
        else
            out[k / 2] = uint8_t(out[k / 2] | value);
    });
}

void MergePlanes8(FilterProc* proc)
{
    MergePlanes(proc, [](uint8_t* out, int32_t k, uint8_t value) { out[k] = value; });
}

void InterleavePlanes(FilterProc* proc) { InterleaveComponents<3>(proc); }

// The RGBA line: planes 0 to 3 as red, green, blue and alpha.
void InterleaveFourPlanes(FilterProc* proc) { InterleaveComponents<4>(proc); }

// Bits 14..10 red, 9..5 green, 4..0 blue; bit 15 unused. A lone last byte of an odd
// BytesPerLine is half a pixel: it yields none (its three bytes stay as they were).
void Expand15To24(FilterProc* proc)
{
    const uint8_t* line = proc->LineBuffer;
    uint8_t* out = proc->ConvLine;
    const auto widen = [](unsigned field) { return uint8_t((field << 3) | (field >> 2)); };
    for (int32_t j = 0; j + 1 < proc->BytesPerLine; j += 2) {
        const unsigned pixel = unsigned(line[j]) | (unsigned(line[j + 1]) << 8);
        uint8_t* rgb = out + 3 * (j / 2);
        rgb[0] = widen((pixel >> 10) & 0x1F);
        rgb[1] = widen((pixel >> 5) & 0x1F);
        rgb[2] = widen(pixel & 0x1F);
    }
}

LineConversion ChooseConversion(const FilterProc* proc)
{
    const uint32_t outBpp = OutBpp(proc);
    for (const ConversionRow& row : ConversionRows)
        if (row.OutBpp == outBpp && proc->NPlanes >= row.MinPlanes &&
            proc->NPlanes <= row.MaxPlanes &&
            (row.BitsPerPlane == 0 || row.BitsPerPlane == proc->BitsPerPlane) &&
            (row.ImageFlags == 0 || row.ImageFlags == proc->BitmapHeader.ImageFlags))
            return row.Conversion;
    return {Delivery::None, nullptr};
}

size_t AnnouncedLineBytes(const FilterProc* proc)
{
    if (proc->Width <= 0 || ChooseConversion(proc).Deliver == Delivery::None)
        return 0;
    return (size_t(proc->Width) * OutBpp(proc) + 7) / 8;
}

size_t ConvBufferBytes(const FilterProc* proc)
{
    if (!NeedsConvBuffer(proc))
        return 0;
    const uint32_t outBpp = OutBpp(proc);
    // The longest line a conversion writes, plus one byte; a negative Width writes nothing.
    // The interleaving ones write a byte per component for every byte of a plane.
    const size_t planeBytes = size_t(proc->BytesPerLine > 0 ? proc->BytesPerLine : 0);
    const LineConversion conversion = ChooseConversion(proc);
    const size_t written = outBpp == 24 ? 3 * planeBytes + 1
        : conversion.Convert == InterleaveFourPlanes ? 4 * planeBytes + 1
        : size_t(proc->Width > 0 ? proc->Width : 0) * outBpp / 8 + 1;
    const size_t announced = AnnouncedLineBytes(proc);
    return written > announced ? written : announced;
}
