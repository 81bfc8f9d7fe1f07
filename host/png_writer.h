// PNG output of a page through libpng, whole or row by row: palette pages as indexed PNG at
// their own bit depth (4 or 8), mono as 1-bit gray (1 white), gray as 8-bit gray, RGB as 8-bit
// RGB, RGBA as 8-bit RGB with alpha. Palette pages for which the module sent no colours are
// written as gray levels. The bytes depend only on the page: no time or text chunks, fixed zlib
// settings and filters.
#pragma once

#include "page.h"

#include <string>

namespace pcxhost {

// The PNG layout chosen for a page.
struct PngLayout {
    int ColorType;          // PNG_COLOR_TYPE_GRAY, _PALETTE or _RGB
    int BitDepth;           // 1, 4 or 8
    int PaletteEntries;     // entries written to PLTE (palette pages), else 0
};

// What the writer needs of a page before its rows, whether it is held whole (a Page) or comes
// row by row.
struct PngPage {
    uint32_t ImageFlags;            // ImageMono, ImageGray, ImagePalette or ImageRgb
    uint32_t PixelBits;             // of the delivered rows; 32 is RGBA (ImageRgb only)
    uint32_t Width, Lines;          // both at least 1
    const PaletteEntry* Palette;    // PaletteEntries entries, read during BeginPngStream
    size_t PaletteEntries;
    uint32_t HighestIndex;          // of palette pages: the largest index the rows use
};

// False with a reason when the page has no PNG form (no rows, a layout the writer does not know).
bool ChoosePngLayout(const PngPage& page, PngLayout* layout, std::string* error);
bool ChoosePngLayout(const Page& page, PngLayout* layout, std::string* error);

// A PNG being written row by row under a temporary name; it takes the asked name only when
// finished. Holds one row and the compressor's state, never the page.
struct PngStream;

// Null with a reason when the page has no PNG form or the file cannot be made.
PngStream* BeginPngStream(const PngPage& page, const std::string& path, std::string* error);
// The next row, in the delivered layout (PngPage.PixelBits). False with a reason once writing
// failed.
bool WritePngStreamRow(PngStream* png, const uint8_t* row, std::string* error);
// Ends the file and gives it the asked name (an existing one only with replace); releases the
// stream either way. Every row must have been written.
bool FinishPngStream(PngStream* png, bool replace, std::string* error);
// Removes the temporary file and releases the stream; null is fine.
void AbandonPngStream(PngStream* png);

// Writes the page to path through a temporary file (see output_file.h).
bool WritePagePng(const Page& page, const std::string& path, bool replace, std::string* error);

} // namespace pcxhost
