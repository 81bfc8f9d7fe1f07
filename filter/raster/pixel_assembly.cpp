// The four conversions from planar samples to packed pixels, the table that picks one per
// section, and the buffer sizes they need. Reads no input and calls no host routine.
//
// The plain walks are the definition. Where whole plane bytes map to whole output bytes the
// fast forms do the same work by tables (the merges of 1-, 2- and 4-bit samples) or wide
// operations (the 24-bit interleave, with SSSE3 when the processor has it), then leave the
// line's tail to the walk. PCXFILTER_PLAIN_PATHS builds only the walks.
#include "raster/pixel_assembly.h"

#include <array>
#include <bit>
#include <cstring>

#if !defined(PCXFILTER_PLAIN_PATHS) && (defined(__x86_64__) || defined(_M_X64)) && \
    (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define PCXFILTER_SSSE3 1
#endif

namespace {

// One row per case, first match wins: OutBpp, the range of NPlanes, BitsPerPlane (0: any).
struct ConversionRow {
    uint32_t OutBpp;
    uint16_t MinPlanes, MaxPlanes;
    uint8_t BitsPerPlane;
    LineConversion Conversion;
};
constexpr uint16_t AnyPlanes = 0xFFFF;
constexpr ConversionRow ConversionRows[] = {
    {1, 0, AnyPlanes, 0, {Delivery::LineBuffer, nullptr}},
    {4, 1, 1, 4, {Delivery::LineBuffer, nullptr}},
    {4, 0, AnyPlanes, 0, {Delivery::ConvBuffer, MergePlanes4}},
    {8, 1, 1, 0, {Delivery::LineBuffer, nullptr}},
    {8, 0, AnyPlanes, 0, {Delivery::ConvBuffer, MergePlanes8}},
    {24, 1, 1, 16, {Delivery::ConvBuffer, Expand15To24}},
    {24, 3, AnyPlanes, 0, {Delivery::ConvBuffer, InterleavePlanes}},
    {24, 0, AnyPlanes, 0, {Delivery::AbortThenConv, nullptr}},
};

// The walk both merges share: pixel k's value joins its samples, the last plane in the high
// bits. Samples never straddle a byte: when the next one does not fit in what is left of the
// byte (only 3-bit samples meet this) it starts the next byte, so no shift goes negative and
// nothing past BytesPerLine is read.
// The walk starts at plane byte firstByte, whose first sample is pixel firstPixel.
template <typename Store>
void MergePlanes(FilterProc* proc, Store store, int32_t firstByte = 0, int32_t firstPixel = 0)
{
    const int bits = proc->BitsPerPlane;
    const int planes = proc->NPlanes;
    const int32_t planeBytes = proc->BytesPerLine;
    const unsigned mask = (1u << bits) - 1;
    int shift = 8 - bits;
    int32_t i = firstByte;
    for (int32_t k = firstPixel; k < proc->Width; ++k) {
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

#ifndef PCXFILTER_PLAIN_PATHS

// Spread[x]: the samples of one plane byte x of b-bit samples, each in the low bits of its own
// output pixel of outBits bits, laid out as the merged line's bytes (little-endian).
template <int b, int outBits>
constexpr std::array<uint32_t, 256> SpreadTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t x = 0; x < 256; ++x) {
        uint32_t spread = 0;
        for (int s = 0; s < 8 / b; ++s) {
            const uint32_t sample = (x >> (8 - b * (s + 1))) & ((1u << b) - 1);
            // 8-bit pixels: byte s; 4-bit pixels: byte s / 2, the high nibble for an even s.
            const int at = outBits == 8 ? 8 * s : 8 * (s / 2) + (s % 2 == 0 ? 4 : 0);
            spread |= sample << at;
        }
        table[x] = spread;
    }
    return table;
}();
static_assert(SpreadTable<1, 4>[0x80] == 0x10 && SpreadTable<1, 4>[0x01] == 0x01000000);
static_assert(SpreadTable<4, 8>[0xAB] == 0x0B0A && SpreadTable<2, 4>[0x1B] == 0x2301);

// The merge of whole plane bytes by the table: plane p's spread samples moved up p x b bits
// (no carry crosses a pixel, since NPlanes x b fits its bits). Returns the plane bytes done;
// the walk merges the rest.
template <int b, int outBits>
int32_t MergeWholeBytes(FilterProc* proc)
{
    constexpr int32_t pixelsPerByte = 8 / b;
    constexpr size_t outBytes = size_t(outBits / b);    // output bytes per plane byte
    const int planes = proc->NPlanes;
    int32_t whole = proc->Width > 0 ? proc->Width / pixelsPerByte : 0;
    if (whole > proc->BytesPerLine)
        whole = proc->BytesPerLine;
    uint8_t* out = proc->ConvLine;
    for (int32_t i = 0; i < whole; ++i) {
        uint32_t merged = 0;
        for (int p = 0; p < planes; ++p)
            merged |= SpreadTable<b, outBits>[proc->PlanePtr[p][i]] << (p * b);
        std::memcpy(out + size_t(i) * outBytes, &merged, outBytes);
    }
    return whole;
}

// The plane bytes merged by a table for this section's sample size, 0 when none serves it.
template <int outBits>
int32_t MergeByTable(FilterProc* proc)
{
    if constexpr (std::endian::native != std::endian::little)
        return 0;
    switch (proc->BitsPerPlane) {
    case 1: return outBits == 4 ? MergeWholeBytes<1, 4>(proc) : 0;
    case 2: return MergeWholeBytes<2, outBits>(proc);
    case 4: return outBits == 8 ? MergeWholeBytes<4, 8>(proc) : 0;
    default: return 0;
    }
}

#endif

bool NeedsConvBuffer(const FilterProc* proc)
{
    const uint32_t outBpp = OutBpp(proc);
    return proc->NPlanes > 1 || outBpp == 24 ||
           (proc->NPlanes == 1 && outBpp == 4 && proc->BitsPerPlane != 4);
}

} // namespace

void MergePlanes4(FilterProc* proc)
{
    int32_t whole = 0;
#ifndef PCXFILTER_PLAIN_PATHS
    whole = MergeByTable<4>(proc);
#endif
    MergePlanes(proc, [](uint8_t* out, int32_t k, uint8_t value) {
        if ((k & 1) == 0)
            out[k / 2] = uint8_t(value << 4);
        else
            out[k / 2] = uint8_t(out[k / 2] | value);
    }, whole, whole * (8 / proc->BitsPerPlane));
}

void MergePlanes8(FilterProc* proc)
{
    int32_t whole = 0;
#ifndef PCXFILTER_PLAIN_PATHS
    whole = MergeByTable<8>(proc);
#endif
    MergePlanes(proc, [](uint8_t* out, int32_t k, uint8_t value) { out[k] = value; },
                whole, whole * (8 / proc->BitsPerPlane));
}

#ifdef PCXFILTER_SSSE3

// Where each byte of the three 16-byte parts of 16 interleaved pixels comes from, per plane:
// the pixel's index in that plane's 16 bytes, or 0x80 (a zero byte) for another plane's byte.
constexpr std::array<std::array<uint8_t, 16>, 9> InterleaveShuffles = [] {
    std::array<std::array<uint8_t, 16>, 9> shuffles{};
    for (int part = 0; part < 3; ++part)
        for (int plane = 0; plane < 3; ++plane)
            for (int j = 0; j < 16; ++j) {
                const int at = 16 * part + j;
                shuffles[size_t(part * 3 + plane)][size_t(j)] =
                    at % 3 == plane ? uint8_t(at / 3) : uint8_t(0x80);
            }
    return shuffles;
}();

// 16 pixels at a time; returns the plane bytes done.
__attribute__((target("ssse3"))) int32_t InterleaveSsse3(FilterProc* proc)
{
    const uint8_t* planes[3] = {proc->PlanePtr[0], proc->PlanePtr[1], proc->PlanePtr[2]};
    uint8_t* out = proc->ConvLine;
    __m128i masks[9];
    for (int m = 0; m < 9; ++m)
        masks[m] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(InterleaveShuffles[size_t(m)].data()));
    int32_t i = 0;
    for (; i + 16 <= proc->BytesPerLine; i += 16) {
        __m128i samples[3];
        for (int p = 0; p < 3; ++p)
            samples[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[p] + i));
        for (int part = 0; part < 3; ++part) {
            const __m128i rgb = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(samples[0], masks[part * 3]),
                             _mm_shuffle_epi8(samples[1], masks[part * 3 + 1])),
                _mm_shuffle_epi8(samples[2], masks[part * 3 + 2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i + 16 * part), rgb);
        }
    }
    return i;
}

#endif

void InterleavePlanes(FilterProc* proc)
{
    const uint8_t* red = proc->PlanePtr[0];
    const uint8_t* green = proc->PlanePtr[1];
    const uint8_t* blue = proc->PlanePtr[2];
    uint8_t* out = proc->ConvLine;
    int32_t first = 0;
#ifdef PCXFILTER_SSSE3
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    if (hasSsse3)
        first = InterleaveSsse3(proc);
#elif !defined(PCXFILTER_PLAIN_PATHS)
    // One 4-byte store a pixel; each overwrites the spare byte its predecessor left.
    for (; first + 1 < proc->BytesPerLine; ++first) {
        const uint32_t rgb = uint32_t(red[first]) | uint32_t(green[first]) << 8 |
                             uint32_t(blue[first]) << 16;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(out + 3 * first, &rgb, 4);
        else
            break;
    }
#endif
    for (int32_t i = first; i < proc->BytesPerLine; ++i) {
        out[3 * i] = red[i];
        out[3 * i + 1] = green[i];
        out[3 * i + 2] = blue[i];
    }
}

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
            (row.BitsPerPlane == 0 || row.BitsPerPlane == proc->BitsPerPlane))
            return row.Conversion;
    return {Delivery::None, nullptr};
}

size_t AnnouncedLineBytes(const FilterProc* proc)
{
    const uint32_t outBpp = OutBpp(proc);
    if (proc->Width <= 0 || (outBpp != 1 && outBpp != 4 && outBpp != 8 && outBpp != 24))
        return 0;
    return (size_t(proc->Width) * outBpp + 7) / 8;
}

size_t ConvBufferBytes(const FilterProc* proc)
{
    if (!NeedsConvBuffer(proc))
        return 0;
    const uint32_t outBpp = OutBpp(proc);
    // The longest line a conversion writes, plus one byte; a negative Width writes nothing.
    const size_t written = outBpp == 24
        ? 3 * size_t(proc->BytesPerLine > 0 ? proc->BytesPerLine : 0) + 1
        : size_t(proc->Width > 0 ? proc->Width : 0) * outBpp / 8 + 1;
    const size_t announced = AnnouncedLineBytes(proc);
    return written > announced ? written : announced;
}
