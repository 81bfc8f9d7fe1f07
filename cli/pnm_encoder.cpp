// netpbm headers and rows. PBM's 1 is black where the module's mono 1 is white, so its rows are
// inverted on the way out, and the bits past the width are written as 0, as netpbm readers expect.
#include "pnm_encoder.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace pcxhost {

namespace {

// Serves both as the bytes per pixel of an 8-bit row and as DEPTH in the PAM header, so the two
// stay in step.
int ChannelsOf(PnmSamples samples)
{
    switch (samples) {
    case PnmSamples::Bits: return 1;
    case PnmSamples::Gray: return 1;
    case PnmSamples::Rgb: return 3;
    case PnmSamples::Rgba: return 4;
    }
    return 1;
}

const char* TupleTypeOf(PnmSamples samples)
{
    switch (samples) {
    case PnmSamples::Bits: return "BLACKANDWHITE";
    case PnmSamples::Gray: return "GRAYSCALE";
    case PnmSamples::Rgb: return "RGB";
    case PnmSamples::Rgba: return "RGB_ALPHA";
    }
    return "";
}

// A short count from fwrite is a failure, with the reason taken from errno; an empty write
// succeeds without touching the stream. error must not be null.
bool Written(std::FILE* out, const void* bytes, size_t size, std::string* error)
{
    if (size == 0 || std::fwrite(bytes, 1, size, out) == size)
        return true;
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
}

} // namespace

// Size of the row as the caller passes it in. Packed bits round up to whole bytes, so a width of
// 10 gives (10 + 7) / 8 = 2. For bits in PAM more is written than this, one byte per pixel.
size_t PnmRowBytes(const PnmImage& image)
{
    if (image.Samples == PnmSamples::Bits)
        return (size_t(image.Width) + 7) / 8;
    return size_t(image.Width) * size_t(ChannelsOf(image.Samples));
}

bool BeginPnm(std::FILE* out, const PnmImage& image, std::string* error)
{
    // Indexed by the format's value, so the order must match PnmFormat. Pam is tested first and
    // never reaches the index.
    const PnmSamples wanted[] = {PnmSamples::Bits, PnmSamples::Gray, PnmSamples::Rgb};
    if (image.Format != PnmFormat::Pam && image.Samples != wanted[int(image.Format)]) {
        *error = "these pixels do not fit the format";
        return false;
    }
    // The longest PAM header, with two ten-digit sizes, is under 100 characters, so nothing is cut
    // off and length is what the buffer holds.
    char header[160];
    const unsigned width = image.Width, height = image.Height;
    int length = 0;
    switch (image.Format) {
    case PnmFormat::Pbm:
        length = std::snprintf(header, sizeof header, "P4\n%u %u\n", width, height);
        break;
    case PnmFormat::Pgm:
        length = std::snprintf(header, sizeof header, "P5\n%u %u\n255\n", width, height);
        break;
    case PnmFormat::Ppm:
        length = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
        break;
    case PnmFormat::Pam:
        length = std::snprintf(header, sizeof header,
                               "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                               width, height, ChannelsOf(image.Samples),
                               image.Samples == PnmSamples::Bits ? 1 : 255,
                               TupleTypeOf(image.Samples));
        break;
    }
    return Written(out, header, size_t(length), error);
}

// Keeps no state and counts no rows: the caller writes the header first, then passes the same
// image with each row, top to bottom.
bool WritePnmRow(std::FILE* out, const PnmImage& image, const uint8_t* row, std::string* error)
{
    if (image.Samples != PnmSamples::Bits)
        return Written(out, row, PnmRowBytes(image), error);
    const size_t bytes = PnmRowBytes(image);
    const unsigned tail = image.Width % 8;
    // Keeps the used high bits of the last byte: width 10 has tail 2 and mask 0xC0. A tail of 0
    // means a full byte, which the shift by 8 would clear.
    const uint8_t lastMask = tail == 0 ? 0xFF : uint8_t(0xFF << (8 - tail));
    if (image.Format == PnmFormat::Pbm) {
        std::vector<uint8_t> inverted(row, row + bytes);
        for (uint8_t& byte : inverted)
            byte = uint8_t(~byte);
        // Masked after the inversion, which would otherwise turn zero padding into ones. The index
        // needs a width of at least 1.
        inverted[bytes - 1] &= lastMask;
        return Written(out, inverted.data(), bytes, error);
    }
    // PAM BLACKANDWHITE: one sample byte per pixel, 1 white.
    std::vector<uint8_t> samples(image.Width);
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    for (uint32_t x = 0; x < image.Width; ++x)
        samples[x] = uint8_t((row[x / 8] >> (7 - x % 8)) & 1);
    return Written(out, samples.data(), samples.size(), error);
}

} // namespace pcxhost
