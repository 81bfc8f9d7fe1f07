// The row filters. A filter is a byte-wise rule on the pixel to the left (a), the one above (b)
// and the one above-left (c); each is written once as a rule and instantiated for writing a
// filtered row and for measuring one, so the two can never disagree.
#include "png_filters.h"

#include <cstdlib>

namespace pcxhost {

namespace {

inline uint8_t PaethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

struct NoneRule {
    static uint8_t Apply(uint8_t x, uint8_t, uint8_t, uint8_t) { return x; }
};
struct SubRule {
    static uint8_t Apply(uint8_t x, uint8_t a, uint8_t, uint8_t) { return uint8_t(x - a); }
};
struct UpRule {
    static uint8_t Apply(uint8_t x, uint8_t, uint8_t b, uint8_t) { return uint8_t(x - b); }
};
struct AverageRule {
    static uint8_t Apply(uint8_t x, uint8_t a, uint8_t b, uint8_t)
    {
        return uint8_t(x - ((unsigned(a) + b) >> 1));
    }
};
struct PaethRule {
    static uint8_t Apply(uint8_t x, uint8_t a, uint8_t b, uint8_t c)
    {
        return uint8_t(x - PaethPredictor(a, b, c));
    }
};

// The first pixel has nothing to its left: a and c are zero there.
template <typename Rule>
void ApplyRule(const uint8_t* __restrict row, const uint8_t* __restrict prior, size_t rowBytes,
               size_t pixelBytes, uint8_t* __restrict out)
{
    const size_t head = pixelBytes < rowBytes ? pixelBytes : rowBytes;
    for (size_t i = 0; i < head; ++i)
        out[i] = Rule::Apply(row[i], 0, prior[i], 0);
    for (size_t i = head; i < rowBytes; ++i)
        out[i] = Rule::Apply(row[i], row[i - pixelBytes], prior[i], prior[i - pixelBytes]);
}

inline unsigned Magnitude(uint8_t filtered) { return unsigned(std::abs(int(int8_t(filtered)))); }

// Sums are taken in 32 bits over spans of at most 2^24 bytes (128 at most each), which the
// compiler keeps in vector lanes.
constexpr size_t MeasureSpan = size_t(1) << 24;

template <typename Rule>
uint64_t MeasureRule(const uint8_t* __restrict row, const uint8_t* __restrict prior,
                     size_t rowBytes, size_t pixelBytes)
{
    const size_t head = pixelBytes < rowBytes ? pixelBytes : rowBytes;
    uint64_t sum = 0;
    for (size_t i = 0; i < head; ++i)
        sum += Magnitude(Rule::Apply(row[i], 0, prior[i], 0));
    for (size_t start = head; start < rowBytes; start += MeasureSpan) {
        const size_t end = rowBytes - start > MeasureSpan ? start + MeasureSpan : rowBytes;
        uint32_t part = 0;
        for (size_t i = start; i < end; ++i)
            part += Magnitude(Rule::Apply(row[i], row[i - pixelBytes], prior[i], prior[i - pixelBytes]));
        sum += part;
    }
    return sum;
}

} // namespace

void FilterRow(PngFilter filter, const uint8_t* row, const uint8_t* prior, size_t rowBytes,
               size_t pixelBytes, uint8_t* out)
{
    out[0] = uint8_t(filter);
    switch (filter) {
    case PngFilter::Sub:
        ApplyRule<SubRule>(row, prior, rowBytes, pixelBytes, out + 1);
        return;
    case PngFilter::Up:
        ApplyRule<UpRule>(row, prior, rowBytes, pixelBytes, out + 1);
        return;
    case PngFilter::Average:
        ApplyRule<AverageRule>(row, prior, rowBytes, pixelBytes, out + 1);
        return;
    case PngFilter::Paeth:
        ApplyRule<PaethRule>(row, prior, rowBytes, pixelBytes, out + 1);
        return;
    case PngFilter::None:
    case PngFilter::Adaptive:
        break;
    }
    out[0] = uint8_t(PngFilter::None);
    for (size_t i = 0; i < rowBytes; ++i)
        out[1 + i] = row[i];
}

void FilterRowAdaptive(const uint8_t* row, const uint8_t* prior, size_t rowBytes,
                       size_t pixelBytes, uint8_t* out)
{
    const uint64_t sums[] = {
        MeasureRule<NoneRule>(row, prior, rowBytes, pixelBytes),
        MeasureRule<SubRule>(row, prior, rowBytes, pixelBytes),
        MeasureRule<UpRule>(row, prior, rowBytes, pixelBytes),
        MeasureRule<AverageRule>(row, prior, rowBytes, pixelBytes),
        MeasureRule<PaethRule>(row, prior, rowBytes, pixelBytes),
    };
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (sums[f] < sums[best])
            best = f;
    FilterRow(PngFilter(best), row, prior, rowBytes, pixelBytes, out);
}

} // namespace pcxhost
