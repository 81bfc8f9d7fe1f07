// The resolution rule: --dpi's forms, and which header values are taken for a resolution.
#include "page_resolution.h"

#include <gtest/gtest.h>

using namespace pcxhost;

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
        if (c.parsed) {
            EXPECT_TRUE(dpi.Given);
            EXPECT_EQ(dpi.X, c.x);
            EXPECT_EQ(dpi.Y, c.y);
        }
    }
}

TEST(Resolution, HeaderValuesTakenOnlyWhenPlausible)
{
    struct Case { const char* name; uint16_t h, v; int32_t width, height; bool plausible; };
    const Case cases[] = {
        {"fax fine", 204, 196, 1728, 2200, true},
        {"fax normal", 204, 98, 1728, 1100, true},
        {"scanner", 300, 300, 2550, 3300, true},
        {"one of them zero", 300, 0, 100, 100, false},
        {"both zero", 0, 0, 100, 100, false},
        {"a VGA screen", 640, 480, 1728, 2200, false},
        {"an EGA screen", 640, 350, 640, 350, false},
        {"an SVGA screen", 800, 600, 100, 100, false},
        {"the page's own size", 1728, 1143, 1728, 1143, false},
        {"square and large", 1200, 1200, 9000, 12000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlausibleDpi(c.h, c.v, c.width, c.height), c.plausible);
    }
}

TEST(Resolution, DpiOptionWinsOverTheHeader)
{
    pcxread_page_info info = {};
    info.header_width = 1728;
    info.header_height = 2200;
    info.horizontal_dpi = 204;
    info.vertical_dpi = 196;
    const Resolution header = PageResolution(info, DpiOption{});
    EXPECT_TRUE(header.Known);
    EXPECT_EQ(header.X, 204);
    EXPECT_EQ(header.Y, 196);
    const Resolution asked = PageResolution(info, DpiOption{true, 300, 150});
    EXPECT_TRUE(asked.Known);
    EXPECT_EQ(asked.X, 300);
    EXPECT_EQ(asked.Y, 150);
    info.horizontal_dpi = 640;
    info.vertical_dpi = 480;
    const Resolution screen = PageResolution(info, DpiOption{});
    EXPECT_FALSE(screen.Known);
    EXPECT_EQ(screen.X, AssumedDpi);
    EXPECT_EQ(screen.Y, AssumedDpi);
}
