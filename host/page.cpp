// Names and descriptions of a Page's kind, palette source and stored layout.
#include "page.h"

namespace pcxhost {

uint32_t LinesOf(const BitmapHeader& header)
{
    const uint16_t lines = uint16_t(header.ImageHeight);
    return lines == 0 ? 65536u : lines;
}

std::string PageKindName(uint32_t imageFlags)
{
    switch (imageFlags) {
    case ImageMono: return "mono";
    case ImageGray: return "gray";
    case ImagePalette: return "palette";
    case ImageRgb: return "rgb";
    default: return "kind " + std::to_string(imageFlags);
    }
}

// The module sends no name for its palette source; the count of entries tells most of it, the
// header's Version (3: the built-in 16 colours) and the format the rest. PCX and DCX palette
// pages always get one of four sources; the trailing one sends nothing when its marker is missing.
std::string PaletteSourceName(const Page& page, uint16_t fileId)
{
    return PaletteSourceName(page.Header.ImageFlags, page.Palette.size(),
                             page.Layout.Known ? page.Layout.Version : 0, fileId);
}

std::string PaletteSourceText(const Page& page, uint16_t fileId)
{
    return PaletteSourceText(page.Header.ImageFlags, page.Palette.size(),
                             page.Layout.Known ? page.Layout.Version : 0, fileId);
}

std::string PaletteSourceName(uint32_t imageFlags, size_t entries, uint8_t version, uint16_t fileId)
{
    if (imageFlags != ImagePalette)
        return "";
    const bool ami = fileId == FileIdAmiSnapshot;
    switch (entries) {
    case 0: return ami ? "PaletteNone" : "PaletteTrailing256";
    case 8: return "PaletteEight";
    case 16: return ami || version == 3 ? "PaletteDefault16" : "PaletteHeader16";
    case 256: return ami ? "PaletteFixed256" : "PaletteTrailing256";
    default: return "unknown";
    }
}

std::string PaletteSourceText(uint32_t imageFlags, size_t count, uint8_t version, uint16_t fileId)
{
    const std::string name = PaletteSourceName(imageFlags, count, version, fileId);
    if (name.empty())
        return "none";
    const std::string entries = std::to_string(count) + " entries";
    if (name == "PaletteEight")
        return entries + ", built in (eight colours)";
    if (name == "PaletteDefault16")
        return entries + ", built in (sixteen colours)";
    if (name == "PaletteHeader16")
        return entries + " from the file header";
    if (name == "PaletteFixed256")
        return entries + ", built in (256 colours)";
    if (name == "PaletteTrailing256")
        return count == 0 ? "none (no 256-colour palette after the image)" : entries + " stored after the image";
    if (name == "PaletteNone")
        return "none (the module sends no colours for this layout)";
    return entries;
}

uint32_t HighestIndexInRow(const uint8_t* row, uint32_t width, uint32_t pixelBits)
{
    uint32_t highest = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t index = pixelBits == 8 ? row[x]
                               : (x & 1) != 0 ? row[x / 2] & 0x0Fu : uint32_t(row[x / 2] >> 4);
        highest = index > highest ? index : highest;
    }
    return highest;
}

std::vector<std::string> PaletteWarnings(size_t entries, uint32_t highestIndex)
{
    if (entries == 0)
        return {"the file has no palette for this page: indices written as gray levels"};
    if (highestIndex >= entries)
        return {"pixels use index " + std::to_string(highestIndex) + " but the palette has " +
                std::to_string(entries) + " entries: the missing ones are black"};
    return {};
}

std::string LayoutText(const Page& page) { return LayoutText(page.Layout, page.Header.PixelBits); }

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
