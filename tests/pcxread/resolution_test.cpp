// Which header resolutions page info gives as the page's own: the rule TIFF, PDF, PNG and info
// all follow.
#include "fixtures.h"

#include <pcxread/pcxread.h>

#include <gtest/gtest.h>

namespace {

// Each case is written into a two-line PCX file, opened from memory and read back through page
// info, so the result passes through the reader's own header parsing.
TEST(PcxreadResolution, HeaderValuesTakenOnlyWhenPlausible)
{
    struct Case {
        const char* name;
        PcxFields fields;
        uint16_t x, y;              // what page info gives; 0, 0: none known
    };
    // Size cases count inclusively: Xmin 2 to Xmax 41 is 40 pixels and Ymax 1 gives 2 lines, so 40
    // by 2 is dropped, while 2 by 40 is kept. One 0 voids both values.
    const Case cases[] = {
        {"fax fine", PcxFields{.Xmax = 3, .HDpi = 204, .VDpi = 196}, 204, 196},
        {"fax normal", PcxFields{.Xmax = 3, .HDpi = 204, .VDpi = 98}, 204, 98},
        {"square", PcxFields{.Xmax = 3, .HDpi = 300, .VDpi = 300}, 300, 300},
        {"one of them 0", PcxFields{.Xmax = 3, .HDpi = 300, .VDpi = 0}, 0, 0},
        {"a VGA screen", PcxFields{.Xmax = 3, .HDpi = 640, .VDpi = 480}, 0, 0},
        {"an EGA screen", PcxFields{.Xmax = 3, .HDpi = 640, .VDpi = 350}, 0, 0},
        {"an SVGA screen", PcxFields{.Xmax = 3, .HDpi = 800, .VDpi = 600}, 0, 0},
        {"the page's own size", PcxFields{.Xmin = 2, .Xmax = 41, .Ymax = 1, .HDpi = 40, .VDpi = 2}, 0, 0},
        {"the size the other way round", PcxFields{.Xmax = 39, .Ymax = 1, .HDpi = 2, .VDpi = 40}, 2, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line length follows the case's fields, because widths differ between 4 and 40
        // pixels.
        const int16_t lineBytes = PlaneBytes(c.fields);
        const Bytes file = PcxFile(c.fields, {Bytes(size_t(lineBytes), 1), Bytes(size_t(lineBytes), 2)});
        pcxread* reader = nullptr;
        ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), nullptr, &reader), PCXREAD_OK);
        pcxread_page_info info;
        // The struct is an uninitialised local, so this must come before the call that fills it.
        pcxread_init_page_info(&info);
        ASSERT_EQ(pcxread_get_page_info(reader, 0, &info), PCXREAD_OK) << pcxread_message(reader);
        EXPECT_EQ(info.horizontal_dpi, c.fields.HDpi);      // the header as stated, always
        EXPECT_EQ(info.resolution_x, c.x);
        EXPECT_EQ(info.resolution_y, c.y);
        pcxread_close(reader);
    }
}

} // namespace
