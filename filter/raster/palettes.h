// The palette sources of a palette image: three built-in tables, the 16 colours of the PCX
// header and the 256 colours after a page's lines. Sending them is the section start's.
#pragma once

#include "interface/filter_proc.h"

#include <array>

struct Rgb {
    uint8_t Red, Green, Blue;
    constexpr bool operator==(const Rgb&) const = default;
};

// Index bits: bit 2 red, bit 1 green, bit 0 blue, each 0 or `level`.
constexpr Rgb FromIndexBits(int index, uint8_t level)
{
    return {uint8_t((index & 4) ? level : 0), uint8_t((index & 2) ? level : 0),
            uint8_t((index & 1) ? level : 0)};
}

constexpr std::array<Rgb, 8> PaletteEightTable = [] {
    std::array<Rgb, 8> table{};
    for (int i = 0; i < 8; ++i)
        table[i] = FromIndexBits(i, 255);
    return table;
}();

// Bits map the other way round here: bit 0 red, bit 1 green, bit 2 blue.
constexpr std::array<Rgb, 16> PaletteDefault16Table = [] {
    std::array<Rgb, 16> table{};
    for (int i = 0; i < 16; ++i) {
        const uint8_t level = i < 8 ? 128 : 255;
        table[i] = {uint8_t((i & 1) ? level : 0), uint8_t((i & 2) ? level : 0),
                    uint8_t((i & 4) ? level : 0)};
    }
    table[8] = {192, 192, 192};
    return table;
}();

constexpr std::array<Rgb, 256> PaletteFixed256Table = [] {
    std::array<Rgb, 256> table{};                       // entries 0, 8, 9, 236..247 stay black
    for (int i = 1; i <= 6; ++i)
        table[i] = FromIndexBits(i, 128);
    table[7] = {192, 192, 192};
    for (int k = 1; k <= 18; ++k) {                     // gray ramp, entries 10..27
        const uint8_t v = uint8_t(k * 255 / 19);
        table[9 + k] = {v, v, v};
    }
    int next = 28;                                      // colour cube without its corners
    for (int blue = 0; blue <= 255; blue += 51)
        for (int green = 0; green <= 255; green += 51)
            for (int red = 0; red <= 255; red += 51) {
                const auto isEdge = [](int v) { return v == 0 || v == 255; };
                if (isEdge(red) && isEdge(green) && isEdge(blue))
                    continue;
                table[next++] = {uint8_t(red), uint8_t(green), uint8_t(blue)};
            }
    table[248] = {128, 128, 128};
    for (int i = 249; i <= 255; ++i)
        table[i] = FromIndexBits(i, 255);
    return table;
}();
static_assert(PaletteFixed256Table[28] == Rgb{51, 0, 0} && PaletteFixed256Table[60] == Rgb{0, 0, 51});
static_assert(PaletteFixed256Table[235] == Rgb{204, 255, 255});
static_assert(PaletteFixed256Table[236] == Rgb{0, 0, 0} && PaletteFixed256Table[255] == Rgb{255, 255, 255});

// Sends the entries of the loaded section's PaletteMode (between the caller's Begin and End).
// The two stored palettes leave the stream at PageOffset + PcxHeaderBytes with EofFlag clear.
void SendPaletteEntries(FilterProc* proc);
