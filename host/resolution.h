// The resolution a page is meant to be shown at, judged from what its header states: the one
// rule every output that records a resolution follows. Reads nothing itself.
#pragma once

#include "identify.h"

#include <cstdint>

namespace pcxhost {

struct DisplayResolution {
    uint16_t X, Y;              // dots per inch; both 0 when none is known
};

// HDpi and VDpi as stated when both are nonzero; none otherwise (a header with one of them 0,
// an Ami Pro Snapshot, a header the host could not read).
DisplayResolution ResolutionOf(const PageLayout& layout);

} // namespace pcxhost
