// A Page's palette source, its stored layout in words, and the highest index of a row.
#include "page.h"

namespace pcxhost {

// Turns a page's header values and palette size into line counts, names and sentences, without
// changing the page. The overloads that take a Page pick out the fields and pass them on, with
// Version as 0 when the layout is not known. The palette sentence is chosen by the name
// PaletteSourceName returns, so the two must be changed together.
uint32_t LinesOf(const BitmapHeader& header)
{
    // The cast keeps the low 16 bits: a height of 65537 counts as 1 line, and 65536 becomes 0 and
    // so counts as 65536.
    const uint16_t lines = uint16_t(header.ImageHeight);
    return lines == 0 ? 65536u : lines;
}

// The module sends no name for its palette source; the count of entries tells most of it, the
// header's Version (PcxVersionNoPalette: the built-in 16 colours) and the format the rest. PCX
// and DCX palette pages always get one of four sources; the trailing one sends nothing when its
// marker is missing.
bool PaletteSourceOf(uint32_t imageFlags, size_t entries, uint8_t version, uint16_t fileId,
                     PaletteSources* source)
{
    if (imageFlags != ImagePalette)
        return false;
    const bool ami = fileId == FileIdAmiSnapshot;
    switch (entries) {
    case 0: *source = ami ? PaletteNone : PaletteTrailing256; return true;
    case 8: *source = PaletteEight; return true;
    case 16: *source = ami || version == PcxVersionNoPalette ? PaletteDefault16 : PaletteHeader16; return true;
    case 256: *source = ami ? PaletteFixed256 : PaletteTrailing256; return true;
    default: return false;
    }
}

bool PaletteSourceOf(const Page& page, uint16_t fileId, PaletteSources* source)
{
    return PaletteSourceOf(page.Header.ImageFlags, page.Palette.size(),
                           page.Layout.Known ? page.Layout.Version : 0, fileId, source);
}

uint32_t HighestIndexInRow(const uint8_t* row, uint32_t width, uint32_t pixelBits)
{
    uint32_t highest = 0;
    if (pixelBits == 8) {
        for (uint32_t x = 0; x < width; ++x)
            highest = row[x] > highest ? row[x] : highest;
        return highest;
    }
    if (pixelBits != 1 && pixelBits != 2 && pixelBits != 4)
        return 0;
    // Packed most significant bits first, as the module delivers them.
    const uint32_t perByte = 8 / pixelBits;
    const uint32_t mask = (1u << pixelBits) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t shift = 8 - pixelBits * (x % perByte + 1);
        const uint32_t index = uint32_t(row[x / perByte] >> shift) & mask;
        highest = index > highest ? index : highest;
    }
    return highest;
}

std::string LayoutText(const PageLayout& layout, uint32_t pixelBits)
{
    if (!layout.Known)
        return std::to_string(pixelBits) + "-bit pixels";
    const int bits = layout.BitsPerPlane;
    const int planes = layout.NPlanes;
    return std::to_string(bits) + (bits == 1 ? " bit in " : " bits in ") + std::to_string(planes) +
           (planes == 1 ? " plane" : " planes");
}

} // namespace pcxhost
