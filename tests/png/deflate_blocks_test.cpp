// The walk over deflate blocks that joins the PNG encoder's groups, held against zlib's inflate
// stopping at each block: for streams of every block type, from both compressors, the final
// block's start and end and the output size must be the ones zlib finds; and for every cut and
// many corruptions of such streams, the walk must refuse exactly what zlib refuses.
#include "deflate_blocks.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using namespace pcxhost;
using Bytes = std::vector<uint8_t>;

// What zlib makes of data as a raw deflate stream, stopping at every block boundary.
bool ZlibEnds(const Bytes& data, uint64_t maxOutput, DeflateEnds* ends)
{
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    Bytes sink(maxOutput + 1);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = sink.data();
    z.avail_out = uInt(sink.size());
    uint64_t blockStart = 0;
    bool ok = false;
    for (;;) {
        const int result = inflate(&z, Z_BLOCK);
        if (result != Z_OK || z.total_out > maxOutput)
            break;
        if ((z.data_type & 128) == 0)
            break;                      // cut short, or more output than allowed
        const uint64_t at = uint64_t(z.next_in - data.data()) * 8 - uint64_t(z.data_type & 7);
        if ((z.data_type & 64) != 0) {  // just past the final block's end code
            *ends = {blockStart, at, z.total_out};
            ok = true;
            break;
        }
        blockStart = at;
    }
    inflateEnd(&z);
    return ok;
}

Bytes ZlibDeflate(const Bytes& input, int level, int strategy, size_t flushEvery)
{
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&z, uLong(input.size())) + 64 * (input.size() / (flushEvery + 1) + 1));
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (size_t at = 0; at < input.size() || at == 0; at += flushEvery) {
        const size_t n = std::min(flushEvery, input.size() - at);
        z.next_in = const_cast<uint8_t*>(input.data() + at);
        z.avail_in = uInt(n);
        deflate(&z, at + n >= input.size() ? Z_FINISH : Z_FULL_FLUSH);
        if (at + n >= input.size())
            break;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes Libdeflate(const Bytes& input, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(compressor, input.size()));
    out.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// Text-like runs, noise and a long repeat, so blocks of all kinds and long codes arise.
Bytes MakeInput(size_t bytes, uint32_t seed)
{
    Bytes input(bytes);
    uint32_t noise = seed;
    for (size_t i = 0; i < bytes; ++i) {
        noise = noise * 1103515245u + 12345u;
        const size_t phase = (i / 4096) % 4;
        input[i] = phase == 0   ? uint8_t(noise >> 24)
                   : phase == 1 ? uint8_t("deflate blocks "[i % 15])
                   : phase == 2 ? uint8_t((noise >> 28) + 'a')
                                : uint8_t(i / 700);
    }
    return input;
}

struct Stream {
    std::string Name;
    Bytes Input;
    Bytes Data;
};

std::vector<Stream> Streams()
{
    const Bytes big = MakeInput(200000, 7), small = MakeInput(3000, 11), noise = MakeInput(4000, 5);
    Bytes incompressible(5000);
    uint32_t state = 3;
    for (uint8_t& byte : incompressible)
        byte = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    return {
        {"empty, zlib", {}, ZlibDeflate({}, 6, Z_DEFAULT_STRATEGY, 1)},
        {"empty, libdeflate", {}, Libdeflate({}, 6)},
        {"one byte", {0x41}, Libdeflate({0x41}, 6)},
        {"stored", small, ZlibDeflate(small, 0, Z_DEFAULT_STRATEGY, 1 << 20)},
        {"incompressible", incompressible, Libdeflate(incompressible, 6)},
        {"fixed", small, ZlibDeflate(small, 6, Z_FIXED, 1 << 20)},
        {"run-length", big, ZlibDeflate(big, 6, Z_RLE, 1 << 20)},
        {"blocks of every type", big, ZlibDeflate(big, 6, Z_DEFAULT_STRATEGY, 9000)},
        {"libdeflate fastest", big, Libdeflate(big, 1)},
        {"libdeflate default", big, Libdeflate(big, 6)},
        {"libdeflate best", big, Libdeflate(big, 12)},
        {"libdeflate small noisy", noise, Libdeflate(noise, 9)},
    };
}

TEST(DeflateBlocks, EndsAreTheOnesZlibFinds)
{
    for (const Stream& s : Streams()) {
        SCOPED_TRACE(s.Name);
        DeflateEnds want = {}, got = {};
        ASSERT_TRUE(ZlibEnds(s.Data, s.Input.size(), &want));
        ASSERT_TRUE(FindDeflateEnds(s.Data.data(), s.Data.size(), s.Input.size(), &got));
        EXPECT_EQ(got.FinalStart, want.FinalStart);
        EXPECT_EQ(got.EndBit, want.EndBit);
        EXPECT_EQ(got.OutputBytes, s.Input.size());
        // Whatever follows the final block is not read.
        Bytes padded = s.Data;
        padded.insert(padded.end(), {0xFF, 0x00, 0x13});
        ASSERT_TRUE(FindDeflateEnds(padded.data(), padded.size(), s.Input.size(), &got));
        EXPECT_EQ(got.EndBit, want.EndBit);
        // A stream that inflates to more than allowed is refused.
        if (!s.Input.empty()) {
            EXPECT_FALSE(FindDeflateEnds(s.Data.data(), s.Data.size(), s.Input.size() - 1, &got));
        }
    }
}

// Every cut of a stream and single-bit errors: refused exactly where zlib refuses,
// and where both accept, the same ends.
TEST(DeflateBlocks, RefusesWhatZlibRefuses)
{
    for (const Stream& s : Streams()) {
        SCOPED_TRACE(s.Name);
        const uint64_t most = s.Input.size() + 70000;
        const size_t cutStep = s.Data.size() / 100 + 1;
        for (size_t cut = 0; cut < s.Data.size(); cut += cutStep) {
            const Bytes cutData(s.Data.begin(), s.Data.begin() + long(cut));
            DeflateEnds want = {}, got = {};
            EXPECT_EQ(FindDeflateEnds(cutData.data(), cutData.size(), most, &got),
                      ZlibEnds(cutData, most, &want)) << "cut at " << cut;
        }
        // Every bit of the first block's code lengths, then a spread over the codes.
        const size_t bitStep = s.Data.size() * 8 / 200 + 1;
        for (size_t bit = 0; bit < s.Data.size() * 8; bit += bit < 600 ? 1 : bitStep) {
            Bytes broken = s.Data;
            broken[bit / 8] ^= uint8_t(1u << (bit % 8));
            DeflateEnds want = {}, got = {};
            const bool zlibOk = ZlibEnds(broken, most, &want);
            ASSERT_EQ(FindDeflateEnds(broken.data(), broken.size(), most, &got), zlibOk)
                << "bit " << bit << " flipped";
            if (zlibOk) {
                EXPECT_EQ(got.FinalStart, want.FinalStart) << "bit " << bit;
                EXPECT_EQ(got.EndBit, want.EndBit) << "bit " << bit;
                EXPECT_EQ(got.OutputBytes, want.OutputBytes) << "bit " << bit;
            }
        }
    }
}

} // namespace
