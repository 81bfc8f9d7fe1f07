// ResolutionOf: which header resolutions are taken as the page's own.
#include "resolution.h"

namespace pcxhost {

namespace {

// Display modes whose size programs wrote into the resolution fields: CGA, EGA, VGA, MDA and
// Hercules, SVGA and their successors.
struct ScreenSize {
    uint16_t Width, Height;
};
constexpr ScreenSize ScreenSizes[] = {
    {320, 200}, {320, 240}, {640, 200}, {640, 350}, {640, 400}, {640, 480}, {720, 348},
    {720, 350}, {720, 400}, {800, 600}, {1024, 768}, {1280, 1024},
};

} // namespace

const char* ResolutionRefusal(const PageLayout& layout)
{
    if (!layout.Known)
        return nullptr;
    if (layout.HDpi == 0 || layout.VDpi == 0)
        return "one of them is 0";
    if (layout.HDpi == layout.HeaderWidth && layout.VDpi == layout.HeaderHeight)
        return "the picture's size, not a resolution";
    for (const ScreenSize& screen : ScreenSizes)
        if (layout.HDpi == screen.Width && layout.VDpi == screen.Height)
            return "a screen mode's size, not a resolution";
    return nullptr;
}

DisplayResolution ResolutionOf(const PageLayout& layout)
{
    if (!layout.Known || ResolutionRefusal(layout) != nullptr)
        return {0, 0};
    return {layout.HDpi, layout.VDpi};
}

} // namespace pcxhost
