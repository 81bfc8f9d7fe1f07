// The walk over a raw deflate stream's blocks (RFC 1951): stored blocks are skipped by their
// length, Huffman blocks decoded code by code through a table of the short codes, with a
// canonical search for the rare long ones. It accepts what zlib's inflate accepts of a stream
// with no preset dictionary, which is what libpng and Pillow read PNG data with.
#include "deflate_blocks.h"

#include <bit>
#include <cstring>

namespace pcxhost {

namespace {

constexpr int MaxCodeBits = 15;
constexpr int TableBits = 10;           // codes this short decode in one look-up
constexpr int LitLenSymbols = 288;      // 286 and 287 have codes in fixed blocks, never a use
constexpr int DistanceSymbols = 32;     // 30 and 31 likewise
constexpr int EndOfBlock = 256;

// Lengths 3..258 by symbol 257..285, then distances 1..32768 by symbol 0..29: base and extra
// bits.
constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                       33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code lengths of its code-length code.
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits are taken from the low end of Buffer, which holds Count of them; bytes past the end
// read as zeros, so the walk checks its position against the end where it matters.
struct BitReader {
    const uint8_t* Data;
    size_t Bytes;
    size_t Next;                // the next byte to load
    uint64_t Buffer;
    unsigned Count;
};

uint64_t BitPosition(const BitReader& in) { return uint64_t(in.Next) * 8 - in.Count; }
bool Overran(const BitReader& in) { return BitPosition(in) > uint64_t(in.Bytes) * 8; }

// Leaves at least 56 bits in Buffer: enough for a length, its extra bits, a distance and its
// extra bits.
inline void Refill(BitReader* in)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (in->Next + 8 <= in->Bytes) {
            uint64_t word;
            std::memcpy(&word, in->Data + in->Next, 8);
            in->Buffer |= word << in->Count;
            in->Next += (63 - in->Count) / 8;
            in->Count |= 56;
            return;
        }
    }
    while (in->Count <= 56) {
        const uint64_t byte = in->Next < in->Bytes ? in->Data[in->Next] : 0;
        ++in->Next;
        in->Buffer |= byte << in->Count;
        in->Count += 8;
    }
}

inline uint32_t TakeBits(BitReader* in, unsigned bits)     // bits <= 32, already buffered
{
    const uint32_t value = uint32_t(in->Buffer & ((uint64_t(1) << bits) - 1));
    in->Buffer >>= bits;
    in->Count -= bits;
    return value;
}

// A canonical Huffman code: Table decodes codes of up to TableBits bits (an entry's Bits is
// 0 for the longer ones), Counts and Sorted decode any code by the canonical rule.
struct TableEntry {
    uint16_t Symbol;
    uint8_t Bits;
};
struct HuffmanCode {
    TableEntry Table[1 << TableBits];
    uint16_t Counts[MaxCodeBits + 1];   // codes of each length
    uint16_t Sorted[LitLenSymbols];     // symbols by length, then by value
};

// False for lengths no decoder accepts: more codes than the lengths leave room for, or fewer
// unless mayBeIncomplete and there is a single code of one bit. No code at all is accepted:
// then every symbol fails to decode.
bool BuildCode(const uint8_t* lengths, int symbols, bool mayBeIncomplete, HuffmanCode* code)
{
    std::memset(code->Counts, 0, sizeof code->Counts);
    for (int s = 0; s < symbols; ++s)
        ++code->Counts[lengths[s]];
    code->Counts[0] = 0;
    int left = 1;                       // codes of the current length still free
    int longest = 0;
    for (int bits = 1; bits <= MaxCodeBits; ++bits) {
        left = 2 * left - code->Counts[bits];
        if (left < 0)
            return false;
        if (code->Counts[bits] != 0)
            longest = bits;
    }
    if (longest != 0 && left > 0 && (!mayBeIncomplete || longest > 1))
        return false;
    uint16_t offsets[MaxCodeBits + 2];
    offsets[1] = 0;
    for (int bits = 1; bits <= MaxCodeBits; ++bits)
        offsets[bits + 1] = uint16_t(offsets[bits] + code->Counts[bits]);
    for (int s = 0; s < symbols; ++s)
        if (lengths[s] != 0)
            code->Sorted[offsets[lengths[s]]++] = uint16_t(s);

    std::memset(code->Table, 0, sizeof code->Table);
    uint32_t next = 0;                  // the canonical code, most significant bit first
    int index = 0;
    for (int bits = 1; bits <= TableBits; ++bits) {
        for (int i = 0; i < code->Counts[bits]; ++i, ++next) {
            // The stream holds a code's first bit lowest: the table is indexed by it reversed.
            uint32_t reversed = 0;
            for (int b = 0; b < bits; ++b)
                reversed |= ((next >> b) & 1) << (bits - 1 - b);
            const TableEntry entry = {code->Sorted[index + i], uint8_t(bits)};
            for (uint32_t slot = reversed; slot < (1u << TableBits); slot += 1u << bits)
                code->Table[slot] = entry;
        }
        index += code->Counts[bits];
        next <<= 1;
    }
    return true;
}

// The next symbol, or -1 for bits that are no code (an incomplete code's gap).
inline int DecodeSymbol(BitReader* in, const HuffmanCode& code)
{
    const TableEntry entry = code.Table[in->Buffer & ((1u << TableBits) - 1)];
    if (entry.Bits != 0) {
        TakeBits(in, entry.Bits);
        return entry.Symbol;
    }
    int first = 0, index = 0, value = 0;
    for (int bits = 1; bits <= MaxCodeBits; ++bits) {
        value |= int((in->Buffer >> (bits - 1)) & 1);
        const int count = code.Counts[bits];
        if (value - first < count) {
            TakeBits(in, unsigned(bits));
            return code.Sorted[index + value - first];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

struct BlockCodes {
    HuffmanCode LitLen;
    HuffmanCode Distance;
};

bool ReadFixedCodes(BlockCodes* codes)
{
    uint8_t lengths[LitLenSymbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    uint8_t distances[DistanceSymbols];
    std::memset(distances, 5, sizeof distances);
    return BuildCode(lengths, LitLenSymbols, true, &codes->LitLen) &&
           BuildCode(distances, DistanceSymbols, true, &codes->Distance);
}

bool ReadDynamicCodes(BitReader* in, BlockCodes* codes)
{
    Refill(in);
    const int litLens = int(TakeBits(in, 5)) + 257;
    const int distances = int(TakeBits(in, 5)) + 1;
    const int lengthCodes = int(TakeBits(in, 4)) + 4;
    if (litLens > 286 || distances > 30)
        return false;
    uint8_t lengthLengths[19] = {};
    for (int i = 0; i < lengthCodes; ++i) {
        Refill(in);
        lengthLengths[CodeLengthOrder[i]] = uint8_t(TakeBits(in, 3));
    }
    HuffmanCode& lengthCode = codes->Distance;     // free until the distances are read
    if (!BuildCode(lengthLengths, 19, false, &lengthCode))
        return false;
    uint8_t lengths[286 + 30];
    int at = 0;
    while (at < litLens + distances) {
        Refill(in);
        const int symbol = DecodeSymbol(in, lengthCode);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[at++] = uint8_t(symbol);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (at == 0)
                return false;           // nothing to repeat
            value = lengths[at - 1];
            repeat = 3 + int(TakeBits(in, 2));
        } else if (symbol == 17) {
            repeat = 3 + int(TakeBits(in, 3));
        } else {
            repeat = 11 + int(TakeBits(in, 7));
        }
        if (at + repeat > litLens + distances)
            return false;
        std::memset(lengths + at, value, size_t(repeat));
        at += repeat;
    }
    if (lengths[EndOfBlock] == 0)
        return false;                   // a block that could not end
    uint8_t litLenLengths[LitLenSymbols] = {};
    uint8_t distanceLengths[DistanceSymbols] = {};
    std::memcpy(litLenLengths, lengths, size_t(litLens));
    std::memcpy(distanceLengths, lengths + litLens, size_t(distances));
    return BuildCode(litLenLengths, LitLenSymbols, true, &codes->LitLen) &&
           BuildCode(distanceLengths, DistanceSymbols, true, &codes->Distance);
}

// The codes of one Huffman block up to its end code, adding what they inflate to to *output.
bool WalkCodes(BitReader* in, const BlockCodes& codes, uint64_t maxOutput, uint64_t* output)
{
    uint64_t out = *output;
    for (;;) {
        if (in->Count < 33)             // a length and distance need 33 bits after their code
            Refill(in);
        const int symbol = DecodeSymbol(in, codes.LitLen);
        if (symbol < EndOfBlock) {
            if (symbol < 0 || ++out > maxOutput)
                return false;
            continue;
        }
        if (symbol == EndOfBlock)
            break;
        const int lengthSymbol = symbol - 257;
        if (lengthSymbol >= 29)
            return false;
        if (in->Count < 33)
            Refill(in);
        const uint32_t length = LengthBase[lengthSymbol] + TakeBits(in, LengthExtra[lengthSymbol]);
        const int distanceSymbol = DecodeSymbol(in, codes.Distance);
        if (distanceSymbol < 0 || distanceSymbol >= 30)
            return false;
        const uint32_t distance =
            DistanceBase[distanceSymbol] + TakeBits(in, DistanceExtra[distanceSymbol]);
        if (distance > out)
            return false;               // before the start of the stream
        out += length;
        if (out > maxOutput)
            return false;
    }
    *output = out;
    return true;
}

bool SkipStored(BitReader* in, uint64_t maxOutput, uint64_t* output)
{
    TakeBits(in, in->Count % 8);        // to the byte boundary
    Refill(in);
    const uint32_t length = TakeBits(in, 16);
    const uint32_t check = TakeBits(in, 16);
    if (Overran(*in) || (length ^ 0xFFFF) != check)
        return false;
    const size_t at = size_t(BitPosition(*in) / 8);
    if (length > in->Bytes - at || *output + length > maxOutput)
        return false;
    in->Next = at + length;
    in->Buffer = 0;
    in->Count = 0;
    *output += length;
    return true;
}

} // namespace

bool FindDeflateEnds(const uint8_t* data, size_t bytes, uint64_t maxOutput, DeflateEnds* ends)
{
    BitReader in = {data, bytes, 0, 0, 0};
    BlockCodes codes;
    uint64_t output = 0;
    for (;;) {
        Refill(&in);
        const uint64_t start = BitPosition(in);
        const bool final = TakeBits(&in, 1) != 0;
        const uint32_t type = TakeBits(&in, 2);
        bool ok = false;
        if (type == 0)
            ok = SkipStored(&in, maxOutput, &output);
        else if (type == 1)
            ok = ReadFixedCodes(&codes) && WalkCodes(&in, codes, maxOutput, &output);
        else if (type == 2)
            ok = ReadDynamicCodes(&in, &codes) && WalkCodes(&in, codes, maxOutput, &output);
        if (!ok || Overran(in))
            return false;
        if (final) {
            *ends = {start, BitPosition(in), output};
            return true;
        }
    }
}

} // namespace pcxhost
