// ParseDpi, PlausibleDpi and PageResolution: the one rule for a page's dots per inch.
#include "page_resolution.h"

#include <cstdlib>

namespace pcxhost {

namespace {

// Display modes whose size painting and fax programs wrote into the resolution fields.
struct ScreenSize {
    uint16_t Width, Height;
};
constexpr ScreenSize ScreenSizes[] = {
    {320, 200}, {320, 240}, {640, 200}, {640, 350}, {640, 400}, {640, 480}, {720, 348},
    {720, 350}, {720, 400}, {800, 600}, {1024, 768}, {1280, 1024},
};

constexpr double MaxDpi = 100000;

// A positive number up to MaxDpi filling text[begin, end); false otherwise.
bool ParseNumber(const std::string& text, double* value)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && *value > 0 && *value <= MaxDpi;
}

} // namespace

bool ParseDpi(const std::string& text, DpiOption* dpi)
{
    const size_t x = text.find_first_of("xX");
    DpiOption parsed = {true, 0, 0};
    if (x == std::string::npos) {
        if (!ParseNumber(text, &parsed.X))
            return false;
        parsed.Y = parsed.X;
    } else if (!ParseNumber(text.substr(0, x), &parsed.X) ||
               !ParseNumber(text.substr(x + 1), &parsed.Y)) {
        return false;
    }
    *dpi = parsed;
    return true;
}

bool PlausibleDpi(uint32_t horizontal, uint32_t vertical, int32_t width, int32_t height)
{
    if (horizontal == 0 || vertical == 0)
        return false;
    if (int64_t(horizontal) == width && int64_t(vertical) == height)
        return false;
    for (const ScreenSize& screen : ScreenSizes)
        if (horizontal == screen.Width && vertical == screen.Height)
            return false;
    return true;
}

Resolution PageResolution(const pcxread_page_info& info, const DpiOption& dpi)
{
    if (dpi.Given)
        return {dpi.X, dpi.Y, true};
    if (PlausibleDpi(info.horizontal_dpi, info.vertical_dpi, info.header_width, info.header_height))
        return {double(info.horizontal_dpi), double(info.vertical_dpi), true};
    return {AssumedDpi, AssumedDpi, false};
}

} // namespace pcxhost
