// Where the final block of a raw deflate stream starts and ends, found by walking its codes:
// every Huffman code is decoded and every length and distance checked, but nothing is written
// out, so no window is kept and no match is copied. The PNG encoder uses it to join the streams
// libdeflate makes of its groups; compressing is left to the compressors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcxhost {

struct DeflateEnds {
    uint64_t FinalStart;        // bit offset of the final block's first bit (its BFINAL)
    uint64_t EndBit;            // bit offset just past the final block's last code
    uint64_t OutputBytes;       // what the stream inflates to
};

// False when data[0..bytes) does not hold a complete raw deflate stream that inflates to at
// most maxOutput bytes (a code no decoder accepts, a distance before the start, a stream cut
// short); *ends is then unspecified. Bytes after the final block are not read.
bool FindDeflateEnds(const uint8_t* data, size_t bytes, uint64_t maxOutput, DeflateEnds* ends);

} // namespace pcxhost
