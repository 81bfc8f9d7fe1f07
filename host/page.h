// Page: one section of a file as the session assembled it (header, palette, rows), and the
// host's verdict on it. Built by the session driver's whole-file walk (page_reader.h).
#pragma once

#include "identify.h"
#include "pcxfilter/formats.h"
#include "pcxfilter/pcxfilter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pcxhost {

struct PaletteEntry {
    uint8_t Red, Green, Blue;
};

struct Page {
    int Number;                         // from 1
    bool HeaderSeen;                    // SoBitmapHeader arrived for this section
    BitmapHeader Header;                // a copy of what SoBitmapHeader announced
    PageLayout Layout;                  // the page's own header, as the host read it
    // Lines the module counts for the section: ImageHeight as a 16-bit count, 0 meaning 65536
    // (the module meets the end when its 16-bit Row comes round to the height).
    uint32_t Lines;
    // Bytes of a row as announced, ceil(ImageWidth * PixelBits / 8); 0 for a width of 0 or less.
    // The host reads this much of each scan line and never more.
    uint32_t RowBytes;
    bool PaletteSent;                   // SoPaletteBegin came (ImagePalette pages)
    std::vector<PaletteEntry> Palette;  // in index order
    uint32_t ScanLines;                 // SoScanLine calls in the section
    uint32_t Breaks;                    // SoBreak calls in the section
    uint32_t Aborts;                    // SoAbort calls in the section
    uint16_t EndBreak;                  // BreakSection (more pages follow), BreakEnd, or 0
    // Lines * RowBytes bytes when the rows were kept, else null. Rows the module did not
    // deliver stay zero (black; palette index 0).
    std::unique_ptr<uint8_t[]> Pixels;
    std::string Failure;                // why no picture can be made of the page; empty when one can
    std::vector<std::string> Warnings;  // what is wrong with the picture that was made
};

// Lines the module counts for a section: ImageHeight as a 16-bit count, 0 meaning 65536.
uint32_t LinesOf(const BitmapHeader& header);

// The palette source the module used for a palette page, as the host can tell it from the
// entries it received, the page's header Version (0 when the header could not be read) and the
// format. False for a page without one: not a palette page, or a count no source gives.
bool PaletteSourceOf(uint32_t imageFlags, size_t entries, uint8_t version, uint16_t fileId,
                     PaletteSources* source);
bool PaletteSourceOf(const Page& page, uint16_t fileId, PaletteSources* source);

// The largest palette index of a row of width pixels of 1, 2, 4 or 8 bits; 0 for other depths.
uint32_t HighestIndexInRow(const uint8_t* row, uint32_t width, uint32_t pixelBits);

// "8 bits in 4 planes", or "32-bit pixels" when the host could not read the page's header.
std::string LayoutText(const PageLayout& layout, uint32_t pixelBits);

} // namespace pcxhost
