// A page's resolution in dots per inch: what its header states when that is plausible, or what
// --dpi asks (which always wins). TIFF tags, the PDF page size, PNG pHYs and info all take it
// from here, so they never disagree.
#pragma once

#include <pcxread/pcxread.h>

#include <string>

namespace pcxhost {

// The resolution a page is written with; Known is false when neither the header nor --dpi gave
// one, and X and Y are then the 72 dpi a page is assumed to have.
struct Resolution {
    double X, Y;                    // dots per inch, both > 0
    bool Known;
};
constexpr double AssumedDpi = 72;

// --dpi X or --dpi XxY; Given is false when the option was not used.
struct DpiOption {
    bool Given;
    double X, Y;
};

// "204", "204x196" (also "204X196"): positive numbers up to 100000. False for anything else.
bool ParseDpi(const std::string& text, DpiOption* dpi);

// Whether a header's horizontal and vertical values are a resolution: both nonzero, and not
// what old programs stored there instead, the page's own pixel size or a screen mode's
// (640 x 480, 800 x 600, ...).
bool PlausibleDpi(uint32_t horizontal, uint32_t vertical, int32_t width, int32_t height);

// The page's resolution: --dpi when given, else the header's when plausible, else 72 dpi
// marked unknown.
Resolution PageResolution(const pcxread_page_info& info, const DpiOption& dpi);

} // namespace pcxhost
