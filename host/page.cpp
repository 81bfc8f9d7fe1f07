// Names and descriptions of a Page's kind, palette source and stored layout.
#include "page.h"

namespace pcxhost {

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
    if (page.Header.ImageFlags != ImagePalette)
        return "";
    const bool ami = fileId == FileIdAmiSnapshot;
    switch (page.Palette.size()) {
    case 0: return ami ? "PaletteNone" : "PaletteTrailing256";
    case 8: return "PaletteEight";
    case 16:
        if (ami || (page.Layout.Known && page.Layout.Version == 3))
            return "PaletteDefault16";
        return "PaletteHeader16";
    case 256: return ami ? "PaletteFixed256" : "PaletteTrailing256";
    default: return "unknown";
    }
}

std::string PaletteSourceText(const Page& page, uint16_t fileId)
{
    const std::string name = PaletteSourceName(page, fileId);
    if (name.empty())
        return "none";
    const std::string entries = std::to_string(page.Palette.size()) + " entries";
    if (name == "PaletteEight")
        return entries + ", built in (eight colours)";
    if (name == "PaletteDefault16")
        return entries + ", built in (sixteen colours)";
    if (name == "PaletteHeader16")
        return entries + " from the file header";
    if (name == "PaletteFixed256")
        return entries + ", built in (256 colours)";
    if (name == "PaletteTrailing256")
        return page.Palette.empty() ? "none: no 256-colour palette after the image"
                                    : entries + " stored after the image";
    if (name == "PaletteNone")
        return "none: the module sends no colours for this layout";
    return entries;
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
