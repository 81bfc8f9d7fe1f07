// ParseDpi and PageResolution.
#include "page_resolution.h"

#include <cstdlib>

namespace pcxhost {

namespace {

constexpr double MaxDpi = 100000;

// A positive number up to MaxDpi filling text; false otherwise.
bool ParseNumber(const std::string& text, double* value)
{
    // strtod alone would also take leading spaces, signs, exponents, hex and "inf", so only digits
    // and dots get through to it.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // strtod stops at a second dot, so "1.2.3" leaves end short of the text and is refused; "."
    // converts nothing and fails the same way.
    return end == text.c_str() + text.size() && *value > 0 && *value <= MaxDpi;
}

} // namespace

bool ParseDpi(const std::string& text, DpiOption* dpi)
{
    // Only the first x splits; a second one, as in "1x2x3", lands in the right half, where
    // ParseNumber refuses it.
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

Resolution PageResolution(const pcxread_page_info& info, const DpiOption& dpi)
{
    if (dpi.Given)
        return {dpi.X, dpi.Y, true};
    // One value alone is not used: with either at 0 both fall back to the assumed resolution.
    if (info.resolution_x != 0 && info.resolution_y != 0)
        return {double(info.resolution_x), double(info.resolution_y), true};
    return {AssumedDpi, AssumedDpi, false};
}

} // namespace pcxhost
