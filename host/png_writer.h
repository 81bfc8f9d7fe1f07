// PNG output of a Page through libpng: palette pages as indexed PNG at their own bit depth (4 or
// 8), mono as 1-bit gray (1 white), gray as 8-bit gray, RGB as 8-bit RGB. Palette pages for
// which the module sent no colours are written as gray levels. The bytes depend only on the
// page: no time or text chunks, fixed zlib settings and filters.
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

// False with a reason when the page has no PNG form (no rows, a layout the writer does not know).
bool ChoosePngLayout(const Page& page, PngLayout* layout, std::string* error);

// Writes the page to path through a temporary file (see output_file.h).
bool WritePagePng(const Page& page, const std::string& path, bool replace, std::string* error);

} // namespace pcxhost
