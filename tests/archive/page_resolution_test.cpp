// --dpi's forms, and --dpi against the resolution page info gives (tests/pcxread holds the rule
// for which header values that is).
#include "page_resolution.h"

#include <gtest/gtest.h>

using namespace pcxhost;

// Only plain decimals are accepted, one for both axes or two joined by x or X; zero, signs,
// exponents, a missing side and a third number are refused, as is 100001.
TEST(Resolution, DpiOptionForms)
{
    struct Case { const char* text; bool parsed; double x, y; };
    const Case cases[] = {
        {"300", true, 300, 300},        {"204x196", true, 204, 196}, {"204X98", true, 204, 98},
        {"72.5", true, 72.5, 72.5},     {"0", false, 0, 0},          {"-5", false, 0, 0},
        {"200x", false, 0, 0},          {"x200", false, 0, 0},       {"", false, 0, 0},
        {"100001", false, 0, 0},        {"2e2", false, 0, 0},        {"200x200x200", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DpiOption dpi = {};
        ASSERT_EQ(ParseDpi(c.text, &dpi), c.parsed);
        // After a refusal only the return value counts, so the zeros in those cases are
        // placeholders that are never compared.
        if (c.parsed) {
            EXPECT_TRUE(dpi.Given);
            EXPECT_EQ(dpi.X, c.x);
            EXPECT_EQ(dpi.Y, c.y);
        }
    }
}

TEST(Resolution, DpiOptionWinsOverTheHeader)
{
    pcxread_page_info info = {};
    info.resolution_x = 204;
    info.resolution_y = 196;
    // A default DpiOption has Given false, so the header's values are used.
    const Resolution header = PageResolution(info, DpiOption{});
    EXPECT_TRUE(header.Known);
    EXPECT_EQ(header.X, 204);
    EXPECT_EQ(header.Y, 196);
    // Neither number matches the header's, so a mix of both sources would show on either axis.
    const Resolution asked = PageResolution(info, DpiOption{true, 300, 150});
    EXPECT_TRUE(asked.Known);
    EXPECT_EQ(asked.X, 300);
    EXPECT_EQ(asked.Y, 150);
    // Zeros mean that page info has no resolution: AssumedDpi is filled in, and Known stays false
    // so callers can tell it from a stated one.
    info.resolution_x = 0;
    info.resolution_y = 0;
    const Resolution screen = PageResolution(info, DpiOption{});
    EXPECT_FALSE(screen.Known);
    EXPECT_EQ(screen.X, AssumedDpi);
    EXPECT_EQ(screen.Y, AssumedDpi);
}
