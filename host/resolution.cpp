// ResolutionOf: which header resolutions are taken as the page's own.
#include "resolution.h"

namespace pcxhost {

DisplayResolution ResolutionOf(const PageLayout& layout)
{
    if (!layout.Known || layout.HDpi == 0 || layout.VDpi == 0)
        return {0, 0};
    return {layout.HDpi, layout.VDpi};
}

} // namespace pcxhost
