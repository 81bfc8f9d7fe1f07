// The five conversions from planar samples to packed pixels (MergePlanes4, MergePlanes8,
// InterleavePlanes, InterleaveFourPlanes, Expand15To24), the table that picks one per
// section, and the buffer sizes they need. Reads no input and calls no host routine.
//
// The plain walks are the definition. Where whole plane bytes map to whole output bytes the
// fast forms do the same work by tables (the merges of 1-, 2- and 4-bit samples), by bit
// deposits (the merges into 4-bit pixels, with BMI2's PDEP when the processor has it) or wide
// operations (the 24-bit interleave, with AVX-512 VBMI's byte permutes or SSSE3's shuffles
// when the processor has them), then leave the line's tail to the walk. PCXFILTER_PLAIN_PATHS
// builds only the walks, PCXFILTER_PORTABLE_PATHS the forms without intrinsics,
// PCXFILTER_BASELINE_PATHS the forms without AVX-512's.
#include "raster/pixel_assembly.h"

#include <array>
#include <bit>
#include <cstring>

#if !defined(PCXFILTER_PLAIN_PATHS) && !defined(PCXFILTER_PORTABLE_PATHS) && \
    (defined(__x86_64__) || defined(_M_X64)) && \
    (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PCXFILTER_SSSE3 1
#define PCXFILTER_BMI2 1
#endif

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

// The plane bytes whose every sample belongs to a pixel of the line: those a whole-byte merge
// may take.
int32_t WholePlaneBytes(const FilterProc* proc)
{
    const int32_t pixelsPerByte = 8 / proc->BitsPerPlane;
    const int32_t whole = proc->Width > 0 ? proc->Width / pixelsPerByte : 0;
    return whole < proc->BytesPerLine ? whole : proc->BytesPerLine;
}

// The merge of whole plane bytes by the table: plane p's spread samples moved up p x b bits
// (no carry crosses a pixel, since NPlanes x b fits its bits). The plane pointers are read once:
// stores through out could alias them, which would make the compiler load them again for
// every byte. Returns the plane bytes done; the walk merges the rest. Planes: NPlanes, when the
// caller knows it (so that the loop over the planes unrolls), else 0.
template <int b, int outBits, int Planes = 0>
int32_t MergeWholeBytes(FilterProc* proc)
{
    constexpr size_t outBytes = size_t(outBits / b);    // output bytes per plane byte
    const int32_t whole = WholePlaneBytes(proc);
    const int planeCount = Planes != 0 ? Planes : proc->NPlanes;
    const uint8_t* planes[4] = {proc->PlanePtr[0], proc->PlanePtr[1], proc->PlanePtr[2],
                                proc->PlanePtr[3]};
    uint8_t* out = proc->ConvLine;
    for (int32_t i = 0; i < whole; ++i) {
        uint32_t merged = 0;
        for (int p = 0; p < planeCount; ++p)
            merged |= SpreadTable<b, outBits>[planes[p][i]] << (p * b);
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
    case 1:
        if constexpr (outBits != 4)
            return 0;
        return proc->NPlanes == 4 ? MergeWholeBytes<1, 4, 4>(proc)      // the EGA layout
                                  : MergeWholeBytes<1, 4>(proc);
    case 2: return MergeWholeBytes<2, outBits>(proc);
    case 4: return outBits == 8 ? MergeWholeBytes<4, 8>(proc) : 0;
    default: return 0;
    }
}

#ifdef PCXFILTER_BMI2

// The merge into 4-bit pixels by PDEP, 16 pixels (8 output bytes) from 2 x b bytes of each
// plane. Read big-endian, a plane's samples run from pixel 0 in the top bits down; PDEP puts the
// i-th lowest of 16 into the b bits of nibble i that belong to the plane, so nibble i holds
// pixel 15 - i, and a byte swap brings pixel 0 to the high nibble of byte 0. Needs
// b x NPlanes <= 4, so that each plane's bits stay inside their nibbles.
template <int b>
struct NibbleDeposit {
    static constexpr int32_t GroupBytes = 2 * b;        // bytes of one plane for 16 pixels
    static constexpr uint64_t SampleNibbles = 0x1111111111111111ull * ((1u << b) - 1);
};

// 16 pixels from samples[p], each plane's 16 samples in its low 16 x b bits, pixel 0 highest.
template <int b>
__attribute__((target("bmi2"))) inline uint64_t DepositNibbles(const uint64_t (&samples)[4],
                                                               int planeCount)
{
    uint64_t merged = 0;
    for (int p = 0; p < planeCount; ++p)
        merged |= _pdep_u64(samples[p], NibbleDeposit<b>::SampleNibbles << (b * p));
    return __builtin_bswap64(merged);
}

// Returns the plane bytes done; the walk merges the rest. Planes: NPlanes, when the caller
// knows it (so that the loops over the planes unroll), else 0.
template <int b, int Planes = 0>
__attribute__((target("bmi2"))) int32_t MergeNibblesByDeposit(FilterProc* proc)
{
    using Deposit = NibbleDeposit<b>;
    const int32_t groups = WholePlaneBytes(proc) / Deposit::GroupBytes;
    const int planeCount = Planes != 0 ? Planes : proc->NPlanes;
    const uint8_t* planes[4] = {proc->PlanePtr[0], proc->PlanePtr[1], proc->PlanePtr[2],
                                proc->PlanePtr[3]};
    uint8_t* out = proc->ConvLine;
    int32_t g = 0;
    // Eight bytes of each plane at a time, one load for 64 / b pixels.
    constexpr int32_t groupsPerLoad = 8 / Deposit::GroupBytes;
    for (; g + groupsPerLoad <= groups; g += groupsPerLoad) {
        uint64_t words[4] = {};
        for (int p = 0; p < planeCount; ++p) {
            std::memcpy(&words[p], planes[p] + size_t(g) * Deposit::GroupBytes, 8);
            words[p] = __builtin_bswap64(words[p]);
        }
        for (int k = 0; k < groupsPerLoad; ++k) {
            uint64_t samples[4];
            for (int p = 0; p < 4; ++p)
                samples[p] = words[p] >> (64 - 16 * b * (k + 1));
            const uint64_t merged = DepositNibbles<b>(samples, planeCount);
            std::memcpy(out + 8 * size_t(g + k), &merged, 8);
        }
    }
    for (; g < groups; ++g) {
        uint64_t samples[4] = {};
        for (int p = 0; p < planeCount; ++p) {
            uint64_t word = 0;
            std::memcpy(&word, planes[p] + size_t(g) * Deposit::GroupBytes, Deposit::GroupBytes);
            samples[p] = __builtin_bswap64(word) >> (64 - 16 * b);
        }
        const uint64_t merged = DepositNibbles<b>(samples, planeCount);
        std::memcpy(out + 8 * size_t(g), &merged, 8);
    }
    return groups * Deposit::GroupBytes;
}

// The plane bytes the PDEP merge does for this section, 0 when it serves no such layout (then
// the table does them).
int32_t MergeNibblesWide(FilterProc* proc)
{
    static const bool hasBmi2 = __builtin_cpu_supports("bmi2");
    if (!hasBmi2 || proc->BitsPerPlane * proc->NPlanes > 4)
        return 0;
    switch (proc->BitsPerPlane) {
    case 1: return proc->NPlanes == 4 ? MergeNibblesByDeposit<1, 4>(proc)   // the EGA layout
                                      : MergeNibblesByDeposit<1>(proc);
    case 2: return MergeNibblesByDeposit<2>(proc);
    default: return 0;
    }
}

#endif

#endif

// One byte of each of the first Components planes per plane byte: red, green, blue (and alpha),
// from plane byte first on. What the loop reads of proc is copied out first: stores through out
// could alias it.
template <int Components>
void InterleaveComponents(FilterProc* proc, int32_t first)
{
    const uint8_t* planes[Components];
    for (int c = 0; c < Components; ++c)
        planes[c] = proc->PlanePtr[c];
    uint8_t* out = proc->ConvLine;
    const int32_t planeBytes = proc->BytesPerLine;
    for (int32_t i = first; i < planeBytes; ++i)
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
    int32_t whole = 0;
#ifdef PCXFILTER_BMI2
    whole = MergeNibblesWide(proc);
#endif
#ifndef PCXFILTER_PLAIN_PATHS
    if (whole == 0)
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

#ifndef PCXFILTER_PLAIN_PATHS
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

inline __m128i Load16(const uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void Store16(uint8_t* at, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
}

// 16 pixels at a time from plane byte first; returns the plane bytes done.
__attribute__((target("ssse3"))) int32_t InterleaveThreeSsse3(FilterProc* proc, int32_t first)
{
    const uint8_t* planes[3] = {proc->PlanePtr[0], proc->PlanePtr[1], proc->PlanePtr[2]};
    uint8_t* out = proc->ConvLine;
    const int32_t planeBytes = proc->BytesPerLine;
    __m128i masks[9];
    for (size_t m = 0; m < 9; ++m)
        masks[m] = Load16(InterleaveShuffles[m].data());
    int32_t i = first;
    for (; i + 16 <= planeBytes; i += 16) {
        const __m128i red = Load16(planes[0] + i), green = Load16(planes[1] + i);
        const __m128i blue = Load16(planes[2] + i);
        for (int part = 0; part < 3; ++part)
            Store16(out + 3 * i + 16 * part,
                    _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(red, masks[part * 3]),
                                              _mm_shuffle_epi8(green, masks[part * 3 + 1])),
                                 _mm_shuffle_epi8(blue, masks[part * 3 + 2])));
    }
    return i;
}

#ifndef PCXFILTER_BASELINE_PATHS
// The three 64-byte parts of 64 interleaved pixels by AVX-512 VBMI's byte permutes: for each
// part one two-source permute places its red and green bytes, and a masked one its blue bytes.
// RedGreen: a red byte's pixel, a green byte's pixel + 64 (the second source), 0 elsewhere;
// Pixel: every byte's pixel; Blue: the bytes that are blue.
struct ThreePlaneParts {
    std::array<std::array<uint8_t, 64>, 3> RedGreen, Pixel;
    std::array<uint64_t, 3> Blue;
};
constexpr ThreePlaneParts ThreeParts = [] {
    ThreePlaneParts parts{};
    for (int part = 0; part < 3; ++part)
        for (int j = 0; j < 64; ++j) {
            const int at = 64 * part + j, pixel = at / 3, plane = at % 3;
            parts.RedGreen[size_t(part)][size_t(j)] =
                uint8_t(plane == 0 ? pixel : plane == 1 ? pixel + 64 : 0);
            parts.Pixel[size_t(part)][size_t(j)] = uint8_t(pixel);
            if (plane == 2)
                parts.Blue[size_t(part)] |= uint64_t(1) << j;
        }
    return parts;
}();

// 64 pixels at a time; returns the plane bytes done.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int32_t InterleaveThreeVbmi(FilterProc* proc)
{
    const uint8_t* planes[3] = {proc->PlanePtr[0], proc->PlanePtr[1], proc->PlanePtr[2]};
    uint8_t* out = proc->ConvLine;
    const int32_t planeBytes = proc->BytesPerLine;
    __m512i redGreen[3], pixel[3];
    for (size_t part = 0; part < 3; ++part) {
        redGreen[part] = _mm512_loadu_si512(ThreeParts.RedGreen[part].data());
        pixel[part] = _mm512_loadu_si512(ThreeParts.Pixel[part].data());
    }
    int32_t i = 0;
    for (; i + 64 <= planeBytes; i += 64) {
        const __m512i red = _mm512_loadu_si512(planes[0] + i);
        const __m512i green = _mm512_loadu_si512(planes[1] + i);
        const __m512i blue = _mm512_loadu_si512(planes[2] + i);
        for (size_t part = 0; part < 3; ++part) {
            const __m512i both = _mm512_permutex2var_epi8(red, redGreen[part], green);
            const __m512i all =
                _mm512_mask_permutexvar_epi8(both, ThreeParts.Blue[part], pixel[part], blue);
            _mm512_storeu_si512(out + 3 * i + 64 * part, all);
        }
    }
    return i;
}
#endif

// 16 pixels at a time by byte and word unpacking (SSE2, always there on x86-64).
int32_t InterleaveFourSse2(FilterProc* proc)
{
    const uint8_t* planes[4] = {proc->PlanePtr[0], proc->PlanePtr[1], proc->PlanePtr[2],
                                proc->PlanePtr[3]};
    uint8_t* out = proc->ConvLine;
    const int32_t planeBytes = proc->BytesPerLine;
    int32_t i = 0;
    for (; i + 16 <= planeBytes; i += 16) {
        const __m128i red = Load16(planes[0] + i), green = Load16(planes[1] + i);
        const __m128i blue = Load16(planes[2] + i), alpha = Load16(planes[3] + i);
        const __m128i redGreenLow = _mm_unpacklo_epi8(red, green);
        const __m128i redGreenHigh = _mm_unpackhi_epi8(red, green);
        const __m128i blueAlphaLow = _mm_unpacklo_epi8(blue, alpha);
        const __m128i blueAlphaHigh = _mm_unpackhi_epi8(blue, alpha);
        Store16(out + 4 * i, _mm_unpacklo_epi16(redGreenLow, blueAlphaLow));
        Store16(out + 4 * i + 16, _mm_unpackhi_epi16(redGreenLow, blueAlphaLow));
        Store16(out + 4 * i + 32, _mm_unpacklo_epi16(redGreenHigh, blueAlphaHigh));
        Store16(out + 4 * i + 48, _mm_unpackhi_epi16(redGreenHigh, blueAlphaHigh));
    }
    return i;
}

#endif

// The plane bytes the wide forms interleave; the walk does the rest.
int32_t InterleaveWide(FilterProc* proc, int components)
{
#ifdef PCXFILTER_SSSE3
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    if (components == 4)
        return InterleaveFourSse2(proc);
    if (!hasSsse3)
        return 0;
#ifndef PCXFILTER_BASELINE_PATHS
    static const bool hasVbmi = __builtin_cpu_supports("avx512vbmi");
    if (hasVbmi)
        return InterleaveThreeSsse3(proc, InterleaveThreeVbmi(proc));
#endif
    return InterleaveThreeSsse3(proc, 0);
#else
    // One 4-byte store a pixel, each overwriting the spare byte its predecessor left; the last
    // pixel is the walk's, so nothing is written past the line.
    if constexpr (std::endian::native != std::endian::little)
        return 0;
    const uint8_t* planes[4] = {proc->PlanePtr[0], proc->PlanePtr[1], proc->PlanePtr[2],
                                components == 4 ? proc->PlanePtr[3] : proc->PlanePtr[0]};
    uint8_t* out = proc->ConvLine;
    const int32_t planeBytes = proc->BytesPerLine;
    int32_t i = 0;
    for (; i + 1 < planeBytes; ++i) {
        uint32_t pixel = uint32_t(planes[0][i]) | uint32_t(planes[1][i]) << 8 |
                         uint32_t(planes[2][i]) << 16;
        if (components == 4)
            pixel |= uint32_t(planes[3][i]) << 24;
        std::memcpy(out + size_t(components) * size_t(i), &pixel, 4);
    }
    return i;
#endif
}

#endif

void InterleavePlanes(FilterProc* proc)
{
    int32_t first = 0;
#ifndef PCXFILTER_PLAIN_PATHS
    first = InterleaveWide(proc, 3);
#endif
    InterleaveComponents<3>(proc, first);
}

// The RGBA line: planes 0 to 3 as red, green, blue and alpha.
void InterleaveFourPlanes(FilterProc* proc)
{
    int32_t first = 0;
#ifndef PCXFILTER_PLAIN_PATHS
    first = InterleaveWide(proc, 4);
#endif
    InterleaveComponents<4>(proc, first);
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
