// A page's resolution in dots per inch as pcxhost writes it: what --dpi asks (which always
// wins), else the one pcxread's page info gives (the header's, when plausible), else 72 dpi
// marked unknown. TIFF tags, the PDF page size, PNG pHYs and info all take it from here.
#pragma once

#include <pcxread/pcxread.h>

#include <string>

namespace pcxhost {

// Known is false when neither the header nor --dpi gave one; X and Y are then the 72 dpi a
// page is assumed to have.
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

Resolution PageResolution(const pcxread_page_info& info, const DpiOption& dpi);

} // namespace pcxhost
