// netpbm output of one page as its rows arrive: PBM (P4), PGM (P5), PPM (P6) or PAM (P7), in
// the binary forms with a maxval of 255 (1 for PAM's BLACKANDWHITE). Holds nothing between rows,
// so any page size streams through; writes only to the caller's FILE.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pcxhost {

enum class PnmFormat { Pbm, Pgm, Ppm, Pam };

// What the rows hold, and so the PAM tuple type.
enum class PnmSamples {
    Bits,       // 1 bit per pixel, most significant first, 1 white (the module's mono packing)
    Gray,       // 1 byte per pixel, 0 black
    Rgb,        // 3 bytes per pixel
    Rgba        // 4 bytes per pixel, alpha last, 255 opaque
};

struct PnmImage {
    uint32_t Width, Height;     // both at least 1
    PnmFormat Format;
    PnmSamples Samples;         // Pbm takes Bits, Pgm Gray, Ppm Rgb; Pam any of them
};

// The header, written at once. False with a reason when the samples do not fit the format.
bool BeginPnm(std::FILE* out, const PnmImage& image, std::string* error);
// The next row, in the layout Samples names: ceil(Width / 8) bytes for Bits, else Width
// samples. False with a reason when writing failed.
bool WritePnmRow(std::FILE* out, const PnmImage& image, const uint8_t* row, std::string* error);

// Bytes of one row as WritePnmRow takes it.
size_t PnmRowBytes(const PnmImage& image);

} // namespace pcxhost
