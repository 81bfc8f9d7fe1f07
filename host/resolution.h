// The resolution a page is meant to be shown at, judged from what its header states: the one
// rule every output that records a resolution follows (pcxread's page info carries it; TIFF
// tags, the PDF page size, PNG pHYs and pcxhost info take it from there). Reads nothing itself.
#pragma once

#include "identify.h"

#include <cstdint>

namespace pcxhost {

struct DisplayResolution {
    uint16_t X, Y;              // dots per inch; both 0 when none is known
};

// HDpi and VDpi as stated when they are plausible; none otherwise. Not plausible: one of them
// 0 (an Ami Pro Snapshot has neither; a header the host could not read), the page's own pixel
// size (netpbm's ppmtopcx writes that there), or a screen mode's size (640 x 480, 800 x 600,
// ...), which painting and fax programs of the screen era stored instead.
DisplayResolution ResolutionOf(const PageLayout& layout);

// Why ResolutionOf takes none of a header's stated HDpi and VDpi: "one of them is 0", "the
// picture's size, not a resolution", "a screen mode's size, not a resolution"; null when it
// takes them (or the header could not be read).
const char* ResolutionRefusal(const PageLayout& layout);

} // namespace pcxhost
