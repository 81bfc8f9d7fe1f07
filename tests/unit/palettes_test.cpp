// The three built-in palettes, entry by entry where the format fixes them.
#include "raster/palettes.h"

#include <gtest/gtest.h>

#include <ostream>

// The casts make the channels print as numbers; as bytes they would come out as characters in a
// failure message.
std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << int(c.Red) << ", " << int(c.Green) << ", " << int(c.Blue) << ")";
}

namespace {

struct Entry { int index; Rgb colour; };

// The index bits are the channels: bit 2 red, bit 1 green, bit 0 blue. Entry 5 is 101 in binary,
// hence (255, 0, 255).
TEST(Palettes, Eight)
{
    const Entry entries[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 255}},   {2, {0, 255, 0}},     {3, {0, 255, 255}},
        {4, {255, 0, 0}},   {5, {255, 0, 255}}, {6, {255, 255, 0}},   {7, {255, 255, 255}},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(PaletteEightTable[size_t(e.index)], e.colour) << "entry " << e.index;
}

// Here bit 0 is red and bit 2 blue, the reverse of the eight-colour table. Bit 3 raises 128 to
// 255, except that entry 8 is the lighter grey 192.
TEST(Palettes, Default16)
{
    const Entry entries[] = {
        {0, {0, 0, 0}},        {1, {128, 0, 0}},    {2, {0, 128, 0}},     {3, {128, 128, 0}},
        {4, {0, 0, 128}},      {5, {128, 0, 128}},  {6, {0, 128, 128}},   {7, {128, 128, 128}},
        {8, {192, 192, 192}},  {9, {255, 0, 0}},    {10, {0, 255, 0}},    {11, {255, 255, 0}},
        {12, {0, 0, 255}},     {13, {255, 0, 255}}, {14, {0, 255, 255}},  {15, {255, 255, 255}},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(PaletteDefault16Table[size_t(e.index)], e.colour) << "entry " << e.index;
}

// Entries 28 to 235 fit a colour cube in steps of 51, red running fastest and blue slowest,
// without its eight corners, which stand elsewhere in the table: 216 - 8 = 208. That is why 31 is
// (204, 0, 0) and 32 already (0, 51, 0). The entries chosen lie mostly where a run starts or ends.
TEST(Palettes, Fixed256ListedEntries)
{
    const Entry entries[] = {
        {0, {0, 0, 0}},       {1, {0, 0, 128}},     {2, {0, 128, 0}},     {3, {0, 128, 128}},
        {4, {128, 0, 0}},     {5, {128, 0, 128}},   {6, {128, 128, 0}},   {7, {192, 192, 192}},
        {8, {0, 0, 0}},       {9, {0, 0, 0}},
        {28, {51, 0, 0}},     {31, {204, 0, 0}},    {32, {0, 51, 0}},     {37, {255, 51, 0}},
        {59, {204, 255, 0}},  {60, {0, 0, 51}},     {203, {255, 255, 204}},
        {204, {51, 0, 255}},  {235, {204, 255, 255}},
        {248, {128, 128, 128}},
        {249, {0, 0, 255}},   {250, {0, 255, 0}},   {251, {0, 255, 255}}, {252, {255, 0, 0}},
        {253, {255, 0, 255}}, {254, {255, 255, 0}}, {255, {255, 255, 255}},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(PaletteFixed256Table[size_t(e.index)], e.colour) << "entry " << e.index;
}

TEST(Palettes, Fixed256RampAndBlackFill)
{
    // Each grey is 255 * (k + 1) / 19 rounded down: for k = 8, 2295 / 19 gives 120.
    const uint8_t ramp[18] = {13, 26, 40, 53, 67, 80, 93, 107, 120,
                              134, 147, 161, 174, 187, 201, 214, 228, 241};
    for (int k = 0; k < 18; ++k) {
        const uint8_t v = ramp[k];
        EXPECT_EQ(PaletteFixed256Table[size_t(10 + k)], (Rgb{v, v, v})) << "entry " << 10 + k;
    }
    for (int i = 236; i <= 247; ++i)
        EXPECT_EQ(PaletteFixed256Table[size_t(i)], (Rgb{0, 0, 0})) << "entry " << i;
}

} // namespace
