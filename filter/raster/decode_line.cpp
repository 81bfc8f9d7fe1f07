// DecodeLine: the PCX run-length form and the plain form. Runs are cut at the end of the whole
// line (never carried into the next), and every byte missing from the input reads as 0xFF.
//
// Two paths give the same bytes and the same stream state. The byte fetch below is the
// definition; while what a step reads is certainly in the LocalStream buffer, the bulk path
// works on the buffer directly: the codes of 64 bytes found at once, the literals between them
// copied and the runs filled in 16-byte pieces. It stops at the buffer's end (a run whose value
// byte is not buffered is the byte fetch's), so every refill, and with it every host call, end
// of input and 0xFF fill, happens at the byte fetch. The bulk path has four strategies, each
// taken while its precondition holds, widest first (DecodeBuffered): whole blocks, bounded
// blocks at the buffer's last bytes, 16-byte looks, and single codes.
// Where the processor has AVX-512BW and BMI2 the bulk path is a build of its own that compares
// a block's 64 bytes at once (decode_buffered.inc holds it for both builds).
// PCXFILTER_PLAIN_PATHS builds the module without the bulk path, PCXFILTER_PORTABLE_PATHS
// without SSE2, PCXFILTER_BASELINE_PATHS without the AVX-512 build, for the differential test.
#include "raster/decode_line.h"
#include "input/readers.h"

#include <array>
#include <bit>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(PCXFILTER_PORTABLE_PATHS)
#include <emmintrin.h>
#define PCXFILTER_SSE2 1
#endif

// The AVX-512 build of the bulk path: x86-64 with GCC or Clang, unless a test build asks for
// the paths without it.
#if defined(PCXFILTER_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(PCXFILTER_PLAIN_PATHS) && !defined(PCXFILTER_BASELINE_PATHS)
#include <immintrin.h>
#define PCXFILTER_WIDE_BULK 1
#endif

namespace {

#ifndef PCXFILTER_PLAIN_PATHS

// ---- The sizes the strategies are measured in ----------------------------------------------
// Literals are copied and runs filled in pieces of 16 bytes, so a copy may read, and a copy or
// fill write, up to 15 bytes past what it decodes.
constexpr intptr_t PieceBytes = 16;
// A run's code and its value byte: the least a step needs buffered.
constexpr intptr_t RunBytes = 2;
// A block: the bytes whose codes are found at once (CodeBytes64).
constexpr intptr_t BlockBytes = 64;
// A whole block's bytes as DecodeBlock's limit: its 64, and the value of a code in its last.
constexpr intptr_t WholeBlockLimit = BlockBytes + 1;
// What a block may read from its start: the value byte one beyond its 64, and a literal copy's
// last piece up to 15 past them (79 bytes in all).
constexpr int32_t BlockInputBytes = 80;
static_assert(BlockInputBytes >= BlockBytes + PieceBytes - 1);
// What a 16-byte look reads: its 16 bytes and at most one more, a run's value.
constexpr int32_t LookInputBytes = PieceBytes + 1;
// A block at the buffer's last bytes reads as far as a whole one; the slack holds that.
static_assert(BufferSlack >= BlockInputBytes);

// What FillRun64 may write from out, whatever the count: one piece, then four aligned ones
// starting at most a piece further on.
constexpr intptr_t RunFillReach = PieceBytes + 4 * PieceBytes;

// The most one block writes: 32 runs of 63 from its 64 bytes, one more whose code is its last
// byte, and the last fill's reach beyond.
constexpr ptrdiff_t BlockLineBytes = (BlockBytes / 2 + 1) * PcxRunCountMax + RunFillReach;
static_assert(BlockLineBytes == 33 * 63 + 80);

// Sixteen copies of each byte value: one load fills a register for a run, where building it
// from the byte takes four operations.
struct alignas(16) Splat16 {
    uint8_t Bytes[16];
};
constexpr std::array<Splat16, 256> Splats = [] {
    std::array<Splat16, 256> splats{};
    for (size_t value = 0; value < 256; ++value)
        for (uint8_t& byte : splats[value].Bytes)
            byte = uint8_t(value);
    return splats;
}();

// The bulk path for every processor, and for those with AVX-512BW and BMI2 (chosen at run time).
namespace portable {
#define PCXFILTER_BULK_TARGET
#define PCXFILTER_BULK_WIDE 0
#include "raster/decode_buffered.inc"
#undef PCXFILTER_BULK_TARGET
#undef PCXFILTER_BULK_WIDE
} // namespace portable

#ifdef PCXFILTER_WIDE_BULK
namespace wide {
#define PCXFILTER_BULK_TARGET __attribute__((target("avx512f,avx512bw,bmi,bmi2,lzcnt,popcnt")))
#define PCXFILTER_BULK_WIDE 1
#include "raster/decode_buffered.inc"
#undef PCXFILTER_BULK_TARGET
#undef PCXFILTER_BULK_WIDE
} // namespace wide
#endif

// The widest bulk path this processor runs.
void DecodeBuffered(LocalStream* stream, uint8_t* line, int32_t lineBytes, int32_t* filled)
{
#ifdef PCXFILTER_WIDE_BULK
    static const bool wideBulk =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
    if (wideBulk) {
        wide::DecodeBuffered(stream, line, lineBytes, filled);
        return;
    }
#endif
    portable::DecodeBuffered(stream, line, lineBytes, filled);
}

// Whether the bulk path may take the next step: the input has not ended (ReadByte would answer
// -1 without reading), and the buffer holds a whole code.
inline bool BulkStepFits(const FilterProc* proc)
{
    return proc->EofFlag == 0 && proc->CurrentStream->Remaining >= RunBytes;
}

#endif

void DecodePlain(FilterProc* proc, uint8_t* line, int32_t lineBytes)
{
    int32_t i = 0;
#ifndef PCXFILTER_PLAIN_PATHS
    LocalStream* stream = proc->CurrentStream;
    while (i < lineBytes) {
        if (proc->EofFlag == 0 && stream->Remaining > 0) {
            const int32_t take =
                stream->Remaining < lineBytes - i ? stream->Remaining : lineBytes - i;
            std::memcpy(line + i, stream->Cursor, size_t(take));
            stream->Cursor += take;
            stream->Remaining -= take;
            i += take;
        } else {
            line[i++] = uint8_t(ReadByte(proc));    // refills, or -1 at the end: 0xFF
        }
    }
#endif
    for (; i < lineBytes; ++i)
        line[i] = uint8_t(ReadByte(proc));          // -1 at the end: 0xFF
}

} // namespace

void DecodeLine(FilterProc* proc)
{
    const int32_t lineBytes = int32_t(proc->NPlanes) * proc->BytesPerLine;
    if (lineBytes <= 0)
        return;
    uint8_t* line = proc->LineBuffer;

    if (proc->RawData != 0) {
        DecodePlain(proc, line, lineBytes);
        return;
    }

    int32_t filled = 0;
    while (filled < lineBytes) {
#ifndef PCXFILTER_PLAIN_PATHS
        if (BulkStepFits(proc)) {
            DecodeBuffered(proc->CurrentStream, line, lineBytes, &filled);
            continue;
        }
#endif
        const uint8_t code = uint8_t(ReadByte(proc));
        if ((code & PcxRunCode) != PcxRunCode) {
            line[filled++] = code;
            continue;
        }
        int32_t count = code & PcxRunCountMask;
        if (count > lineBytes - filled)
            count = lineBytes - filled;             // the rest of the run is dropped
        const uint8_t value = uint8_t(ReadByte(proc)); // consumed even for a count of 0
        std::memset(line + filled, value, size_t(count));
        filled += count;
    }
}
