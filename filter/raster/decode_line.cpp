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
// PCXFILTER_PLAIN_PATHS builds the module without the bulk path, PCXFILTER_PORTABLE_PATHS
// without SSE2, both for the differential test.
#include "raster/decode_line.h"
#include "input/readers.h"

#include <array>
#include <bit>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(PCXFILTER_PORTABLE_PATHS)
#include <emmintrin.h>
#define PCXFILTER_SSE2 1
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

// Bit k set when byte k of in[0..15] has both top bits set: a code of a run, or a run's value.
inline uint32_t HighBytes16(const uint8_t* in)
{
#ifdef PCXFILTER_SSE2
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // b >= PcxRunCode exactly when b ^ 0x80, as a signed byte, exceeds PcxRunCode ^ 0x80 - 1.
    constexpr char FlippedBelowRuns = char((PcxRunCode ^ 0x80) - 1);    // 0x3F
    const __m128i flipped = _mm_xor_si128(block, _mm_set1_epi8(char(0x80)));
    return uint32_t(
        _mm_movemask_epi8(_mm_cmpgt_epi8(flipped, _mm_set1_epi8(FlippedBelowRuns))));
#else
    // Bit 7 of a byte survives the mask when bit 6 is set too; the words are little-endian.
    uint64_t words[2];
    std::memcpy(words, in, 16);
    uint32_t high = 0;
    for (int half = 0; half < 2; ++half) {
        uint64_t codes = words[half] & (words[half] << 1) & 0x8080808080808080ull;
        for (int k = 0; codes != 0; ++k, codes >>= 8)
            high |= uint32_t(codes >> 7 & 1) << (half * 8 + k);
    }
    return high;
#endif
}

// Bit k set when byte k of block[0..63] is the code of a run, for a block that starts at a code
// or a literal. Every stretch of high bytes starts with a code (the byte before it is a literal
// or a value), and within a stretch codes and values alternate: a code claims the byte after
// it whatever that byte is. So the codes are the stretches' even-numbered bytes, found for all
// stretches at once by letting a subtraction's borrow run through each of them.
inline uint64_t CodeBytes64(const uint8_t* block)
{
    const uint64_t high = uint64_t(HighBytes16(block)) | uint64_t(HighBytes16(block + 16)) << 16 |
                          uint64_t(HighBytes16(block + 32)) << 32 |
                          uint64_t(HighBytes16(block + 48)) << 48;
    constexpr uint64_t OddBits = 0xAAAAAAAAAAAAAAAAull;
    const uint64_t parity = (((high << 1) | OddBits) - high) ^ OddBits;
    return parity & high;
}
static_assert([] {
    // high bytes at 0, 1, 2: code, value, code; at 1, 2: code, value
    constexpr uint64_t OddBits = 0xAAAAAAAAAAAAAAAAull;
    const auto codes = [](uint64_t high) {
        return ((((high << 1) | OddBits) - high) ^ OddBits) & high;
    };
    return codes(0b0111) == 0b0101 && codes(0b0110) == 0b0010 && codes(~0ull) == ~OddBits;
}());

// Copies in[0..count) to out in 16-byte pieces, so out[count..count + 15] may be written too.
inline void CopyPieces(uint8_t* out, const uint8_t* in, intptr_t count)
{
    std::memcpy(out, in, 16);
    for (intptr_t k = 16; k < count; k += 16)
        std::memcpy(out + k, in + k, 16);
}

// Writes value to out[0..count) in 16-byte pieces, so out[count..count + 15] may be written too.
inline void FillPieces(uint8_t* out, uint8_t value, intptr_t count)
{
    std::memset(out, value, 16);
    for (intptr_t k = 16; k < count; k += 16)
        std::memset(out + k, value, 16);
}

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

// What FillRun64 may write from out, whatever the count: one piece, then four aligned ones
// starting at most a piece further on.
constexpr intptr_t RunFillReach = PieceBytes + 4 * PieceBytes;

// Writes value to out[0..count) and up to RunFillReach bytes from out: one store for a short
// run, else that one and four more aligned to 16 bytes. An aligned store never crosses a cache
// line or a page, and a store across a page costs many times one that does not (a line buffer
// that straddles a page would otherwise pay it at the same place in every line).
inline void FillRun64(uint8_t* out, uint8_t value, intptr_t count)
{
    const uint8_t* splat = Splats[value].Bytes;
    std::memcpy(out, splat, 16);
    if (count <= 16)
        return;
    uint8_t* aligned = out + (16 - (reinterpret_cast<uintptr_t>(out) & 15));
    for (int piece = 0; piece < 4; ++piece)
        std::memcpy(aligned + 16 * piece, splat, 16);
}

// The most one block writes: 32 runs of 63 from its 64 bytes, one more whose code is its last
// byte, and the last fill's reach beyond.
constexpr ptrdiff_t BlockLineBytes = (BlockBytes / 2 + 1) * PcxRunCountMax + RunFillReach;
static_assert(BlockLineBytes == 33 * 63 + 80);

// One block: the codes among the 64 bytes at block and the literals between and after them,
// to the block's end; in and out advance over what was decoded. Checked: the line may be too
// short for the whole block, so each step is checked against its room. Bounded, for a block
// at the buffer's last bytes: limit bytes of the block are buffered (the codes found among
// them do not depend on the bytes after them; what lies there is never used); a code
// whose value byte lies beyond them, and what follows, are left. True when the block is done;
// false when the line's room, or a code without its value, stopped it where the next step
// would begin.
template <bool Checked, bool Bounded = false>
[[gnu::always_inline]] inline bool DecodeBlock(const uint8_t* block, const uint8_t*& in,
                                               uint8_t*& out, uint8_t* const outEnd,
                                               intptr_t limit = WholeBlockLimit)
{
    const uint64_t found = CodeBytes64(block);
    const uint64_t withValue =
        !Bounded || limit > BlockBytes ? ~0ull : (1ull << (limit - 1)) - 1;
    const uint64_t buffered = !Bounded || limit >= BlockBytes ? ~0ull : (1ull << limit) - 1;
    const uint64_t cut = found & ~withValue & buffered; // a code in the last buffered byte
    const intptr_t literalEnd = !Bounded ? BlockBytes
                                : cut != 0 ? std::countr_zero(cut)
                                : limit < BlockBytes ? limit : BlockBytes;
    for (uint64_t codes = found & withValue; codes != 0; codes &= codes - 1) {
        const uint8_t* code = block + std::countr_zero(codes);
        const intptr_t span = code - in;
        const intptr_t count = code[0] & PcxRunCountMask;
        if (!Checked || outEnd - out >= span + RunFillReach) {
            CopyPieces(out, in, span);
            out += span;
            FillRun64(out, code[1], count);
        } else if (outEnd - out >= span + count + PieceBytes) {
            CopyPieces(out, in, span);
            out += span;
            FillPieces(out, code[1], count);
        } else {
            return false;
        }
        out += count;
        in = code + RunBytes;
    }
    if (in < block + literalEnd) {
        const intptr_t span = block + literalEnd - in;  // literals to the block's end
        if (Checked && outEnd - out < span + PieceBytes)
            return false;
        CopyPieces(out, in, span);
        out += span;
        in += span;
    }
    return cut == 0;
}

// ---- The four strategies ------------------------------------------------------------------
// Each advances in (the next code byte) and out (the next byte of the line) as far as its
// precondition holds and leaves the rest to the next one. Copies and fills in pieces may write
// up to 15 bytes beyond the decoded end; a step is taken only where those lie inside the line,
// which is complete (so they are overwritten) before it is handed over.

// 1. Whole blocks. Needs: at least BlockInputBytes buffered. A block is unchecked while the
// line has room for the most it writes (BlockLineBytes), else checked step by step. False when
// the line's room stopped a checked block: what is left of the line is for strategies 3 and 4.
[[gnu::always_inline]] inline bool DecodeWholeBlocks(const uint8_t*& in, const uint8_t* inEnd,
                                                     uint8_t*& out, uint8_t* outEnd)
{
    while (inEnd - in >= BlockInputBytes) {
        if (outEnd - out >= BlockLineBytes)
            DecodeBlock<false>(in, in, out, outEnd);
        else if (!DecodeBlock<true>(in, in, out, outEnd))
            return false;
    }
    return true;
}

// 2. Bounded blocks, for the buffer's last bytes. Needs: fewer than BlockInputBytes buffered but
// a whole run (RunBytes), and room in the line. Each block is bounded to what is buffered; its
// looks beyond stay inside the buffer's slack (BufferSlack). Ends at a code whose value is not
// buffered, or where the line's room stops a block.
[[gnu::always_inline]] inline void DecodeBoundedBlocks(const uint8_t*& in, const uint8_t* inEnd,
                                                       uint8_t*& out, uint8_t* outEnd)
{
    while (out < outEnd && inEnd - in >= RunBytes) {
        const intptr_t limit = inEnd - in;
        if (!DecodeBlock<true, true>(in, in, out, outEnd,
                                     limit < WholeBlockLimit ? limit : WholeBlockLimit))
            return;
    }
}

// 3. 16-byte looks, near the line's end or the buffered input's. Needs: LookInputBytes
// buffered and room in the line. Pieces where the line has room for them, else exact writes; a
// run is cut at the line's end as the byte fetch cuts it (its value byte consumed, nothing
// carried over).
[[gnu::always_inline]] inline void DecodeLooks(const uint8_t*& in, const uint8_t* inEnd,
                                               uint8_t*& out, uint8_t* outEnd)
{
    while (out < outEnd && inEnd - in >= LookInputBytes) {
        const uint32_t codes = HighBytes16(in);
        const int32_t span = codes == 0 ? int32_t(PieceBytes) : std::countr_zero(codes);
        const int32_t room = int32_t(outEnd - out);
        if (span >= room) {
            std::memcpy(out, in, size_t(room));
            in += room;
            out = outEnd;
            return;
        }
        if (room >= PieceBytes)
            std::memcpy(out, in, PieceBytes);
        else
            std::memcpy(out, in, size_t(span));
        in += span;
        out += span;
        if (span == PieceBytes)
            continue;
        int32_t count = in[0] & PcxRunCountMask;
        if (room - span >= RunFillReach) {
            FillRun64(out, in[1], count);
        } else {
            if (count > room - span)
                count = room - span;
            std::memset(out, in[1], size_t(count));
        }
        in += RunBytes;
        out += count;
    }
}

// 4. Single codes, the last buffered bytes. Needs: room in the line and a whole code buffered
// (a literal its byte, a run its two). A run whose value byte is not buffered is left to the
// byte fetch and its refill.
[[gnu::always_inline]] inline void DecodeCodes(const uint8_t*& in, const uint8_t* inEnd,
                                               uint8_t*& out, uint8_t* outEnd)
{
    while (out < outEnd && in < inEnd) {
        const uint8_t code = *in;
        if ((code & PcxRunCode) != PcxRunCode) {
            *out++ = code;
            ++in;
            continue;
        }
        if (inEnd - in < RunBytes)
            return;
        ptrdiff_t count = code & PcxRunCountMask;
        if (count > outEnd - out)
            count = outEnd - out;               // the rest of the run is dropped
        std::memset(out, in[1], size_t(count));
        out += count;
        in += RunBytes;
    }
}

// Decodes run-length codes straight from the buffer while what a step reads is buffered, by the
// four strategies in turn; consumes bytes exactly as that many LocalGetByte calls would.
void DecodeBuffered(LocalStream* stream, uint8_t* line, int32_t lineBytes, int32_t* filled)
{
    const uint8_t* in = stream->Cursor;
    const uint8_t* const inEnd = in + stream->Remaining;
    uint8_t* out = line + *filled;
    uint8_t* const outEnd = line + lineBytes;
    if (DecodeWholeBlocks(in, inEnd, out, outEnd))
        DecodeBoundedBlocks(in, inEnd, out, outEnd);
    DecodeLooks(in, inEnd, out, outEnd);
    DecodeCodes(in, inEnd, out, outEnd);
    stream->Remaining -= int32_t(in - stream->Cursor);
    stream->Cursor = in;
    *filled = int32_t(out - line);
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
