// The peer the encoder is measured against: libpng writing the same image at zlib's level 6,
// unfiltered below 8 bits and for palettes, adaptively filtered otherwise (what pcxhost wrote
// before it had an encoder of its own).
#pragma once

#include "png_encoder.h"

#include <cstdio>
#include <string>

namespace pcxbench {

// rows[y * rowBytes ...] for each of image.Height rows, in PNG packing. False with libpng's
// reason when it failed.
bool WriteWithLibpng(std::FILE* out, const pcxhost::PngImage& image, const uint8_t* rows,
                     size_t rowBytes, std::string* error);

} // namespace pcxbench
