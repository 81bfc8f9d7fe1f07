// PNG's five row filters, and the choice among them that a writer makes per row. Each filter
// reads only raw bytes (this row and the one above), so every loop here is free of carried
// dependencies and the compiler vectorises it; the writer and the benchmarks share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcxhost {

// The filter byte that starts each filtered row; Adaptive is the writer's choice per row.
enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

// Writes 1 + rowBytes bytes to out: the filter byte, then row filtered against prior (the raw
// row above, all zeros for the first row). pixelBytes is PNG's "bpp": bytes of a whole pixel,
// 1 for pixels of less than a byte. filter is not Adaptive.
void FilterRow(PngFilter filter, const uint8_t* row, const uint8_t* prior, size_t rowBytes,
               size_t pixelBytes, uint8_t* out);

// The usual heuristic: every filter is tried and the one whose bytes, read as signed, have the
// smallest sum of magnitudes is written to out (the first of equals, None before Sub ...).
void FilterRowAdaptive(const uint8_t* row, const uint8_t* prior, size_t rowBytes,
                       size_t pixelBytes, uint8_t* out);

} // namespace pcxhost
