// Served, MakeShape and ConvertRow: indexed rows go through one table of 256 colours, so every
// form of a mono, gray or palette page is a lookup per pixel.
#include "forms.h"

#include <cstring>

namespace pcxread_forms {

namespace {

// The weights add up to 1000 and the added 500 rounds to nearest, so the result stays within 0 to
// 255 and a gray input keeps its level: 17, 17, 17 gives (17000 + 500) / 1000 = 17.
uint8_t Luma(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint8_t((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// Pixels are packed from the high bits down. At 1 bit, x = 9 reads byte 1 shifted right by 6; at 4
// bits an even x is the high nibble. The result stays below 2, 16 or 256, so it cannot run past
// the colour table.
uint32_t IndexAt(const uint8_t* row, uint32_t bits, uint32_t x)
{
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4: return (x & 1) != 0 ? row[x / 2] & 0x0Fu : uint32_t(row[x / 2] >> 4);
    default: return row[x];
    }
}

} // namespace

// pcxread_row_bytes returns 0 for a page refused here, and Start then stops the decode before
// ConvertRow sees a row of it.
bool Served(const pcxread_page_info& info)
{
    switch (info.kind) {
    case PCXREAD_KIND_MONO: return info.bits_per_pixel == 1;
    case PCXREAD_KIND_GRAY:
    case PCXREAD_KIND_PALETTE: return info.bits_per_pixel == 4 || info.bits_per_pixel == 8;
    case PCXREAD_KIND_RGB:
        // Of the 24-bit layouts the module assembles 15-bit single planes and 3 or 4 planes.
        return info.bits_per_pixel == 24 &&
               (info.planes >= 3 || (info.planes == 1 && info.bits_per_plane == 16));
    case PCXREAD_KIND_RGBA: return info.bits_per_pixel == 32;
    }
    return false;
}

void MakeShape(const pcxread_page_info& info, RowShape* shape)
{
    std::memset(shape, 0, sizeof *shape);
    shape->Kind = info.kind;
    shape->BitsPerPixel = info.bits_per_pixel;
    shape->Width = info.width;
    // Spreads the indexes of the depth over 0 to 255: at 4 bits the top index 15 gives 15 * 17 =
    // 255.
    const uint32_t step = info.bits_per_pixel == 1 ? 255 : info.bits_per_pixel == 4 ? 17 : 1;
    for (uint32_t i = 0; i < 256; ++i) {
        // Indexes beyond the depth's range are held at 255; at 4 bits, 16 * 17 = 272 would
        // otherwise wrap to 16.
        const uint8_t level = uint8_t(i * step <= 255 ? i * step : 255);
        pcxread_color gray = {level, level, level};
        if (info.kind == PCXREAD_KIND_PALETTE && info.palette_entries > 0)
            gray = i < info.palette_entries ? info.palette[i] : pcxread_color{0, 0, 0};
        shape->Colors[i] = gray;
    }
}

void ConvertRow(const RowShape& shape, pcxread_form form, const uint8_t* native, size_t nativeBytes,
                uint8_t* out)
{
    const uint32_t width = shape.Width;
    if (form == PCXREAD_FORM_NATIVE) {
        std::memcpy(out, native, nativeBytes);
        return;
    }
    if (shape.Kind == PCXREAD_KIND_RGB || shape.Kind == PCXREAD_KIND_RGBA) {
        const uint32_t in = shape.Kind == PCXREAD_KIND_RGB ? 3 : 4;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = native + size_t(x) * in;
            // A 3-byte pixel has no alpha of its own, so it counts as opaque.
            const uint8_t alpha = in == 4 ? p[3] : 255;
            switch (form) {
            case PCXREAD_FORM_RGB8: std::memcpy(out + size_t(x) * 3, p, 3); break;
            case PCXREAD_FORM_RGBA8:
                std::memcpy(out + size_t(x) * 4, p, 3);
                out[size_t(x) * 4 + 3] = alpha;
                break;
            case PCXREAD_FORM_GRAY8: out[x] = Luma(p[0], p[1], p[2]); break;
            default: break;     // no indexed form: refused before any row
            }
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t index = IndexAt(native, shape.BitsPerPixel, x);
        const pcxread_color& c = shape.Colors[index];
        switch (form) {
        // The raw index and not a brightness: a 4-bit gray of 15 is written as 15, and the palette
        // FillInfo builds maps it to 255.
        case PCXREAD_FORM_INDEXED8: out[x] = uint8_t(index); break;
        case PCXREAD_FORM_RGB8:
            out[size_t(x) * 3] = c.red;
            out[size_t(x) * 3 + 1] = c.green;
            out[size_t(x) * 3 + 2] = c.blue;
            break;
        case PCXREAD_FORM_RGBA8:
            out[size_t(x) * 4] = c.red;
            out[size_t(x) * 4 + 1] = c.green;
            out[size_t(x) * 4 + 2] = c.blue;
            out[size_t(x) * 4 + 3] = 255;
            break;
        case PCXREAD_FORM_GRAY8: out[x] = Luma(c.red, c.green, c.blue); break;
        default: break;
        }
    }
}

} // namespace pcxread_forms
