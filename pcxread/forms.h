// The pixel forms of the public library: a delivered row (1-bit mono, 4- or 8-bit gray or
// index, 24-bit RGB, 32-bit RGBA) into the form the caller asked for. Reads no file.
#pragma once

#include "pcxread/pcxread.h"

#include <cstddef>
#include <cstdint>

namespace pcxread_forms {

// What a conversion needs of a page: its kind, bits and colours.
struct RowShape {
    pcxread_kind Kind;
    uint32_t BitsPerPixel;
    uint32_t Width;
    // The colour of every index (mono: 0 black, 1 white; gray: its level; palette: its entry,
    // black past the page's entries, or the index as a gray level when the page has none).
    pcxread_color Colors[256];
};

// Whether rows of this kind and bits come from the module at all (the layouts it assembles).
bool Served(const pcxread_page_info& info);

void MakeShape(const pcxread_page_info& info, RowShape* shape);

// Writes one row of width pixels in form into out; native is the delivered row.
void ConvertRow(const RowShape& shape, pcxread_form form, const uint8_t* native, size_t nativeBytes,
                uint8_t* out);

} // namespace pcxread_forms
