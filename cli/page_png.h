// A page's PNG file made as its rows arrive: the PNG form chosen for the page (ChoosePngLayout),
// its rows encoded by png_encoder.h into a temporary file that takes the asked name only once
// it is whole. Palette pages for which the module sent no colours are written as gray levels.
#pragma once

#include "output_file.h"
#include "png_encoder.h"

#include "pcxread/pcxread.h"

#include <string>
#include <vector>

namespace pcxhost {

// What the writer needs of a page before its rows, from the library's description.
struct PngPage {
    pcxread_kind Kind;
    uint32_t PixelBits;             // of the delivered (native) rows
    uint32_t Width, Lines;          // both at least 1 for a page with a PNG form
    const pcxread_color* Palette;   // PaletteEntries entries the module sent (palette pages)
    size_t PaletteEntries;
    uint32_t HighestIndex;          // of palette pages: the largest index the rows use
    double DpiX, DpiY;              // the resolution written as pHYs; 0: none known, none written
};

// The page as the library describes it, at the resolution it gives. Mono and gray pages have the
// library's gray palette, which is not the module's and is not written.
PngPage PngPageOf(const pcxread_page_info& info);

// A palette shorter than the depth holds is written out to the highest index the rows use,
// which only a pass over them finds before the file begins.
bool NeedsHighestIndex(const PngPage& page);

// The PNG form of a page: mono as 1-bit gray (1 white), gray as 8-bit gray, RGB and RGBA as
// 8-bit RGB and RGBA, palette pages indexed at their own depth (4 or 8) with every index they
// use (missing entries black), or as 8-bit gray when they have no colours. image->Palette points
// into *colors. False with a reason when the page has none (no rows, a layout PNG lacks here).
bool ChoosePngLayout(const PngPage& page, std::vector<PngRgb>* colors, PngImage* image,
                     std::string* error);

struct PagePng;

// Null with a reason when the page has no PNG form or the file cannot be made.
PagePng* BeginPagePng(const PngPage& page, const std::string& path, const PngSettings& settings,
                      std::string* error);
// The next row in the delivered layout (PngPage.PixelBits). False with a reason once writing
// failed.
bool WritePagePngRow(PagePng* png, const uint8_t* row, std::string* error);
// Ends the file and gives it the asked name (an existing one only with replace); releases png
// either way. Rows not written are zeros.
bool FinishPagePng(PagePng* png, bool replace, std::string* error);
// Ends the file as FinishPagePng does but leaves it unnamed: *output is then the caller's, to
// commit or abandon (output_file.h). On failure nothing is left and *output is not set.
bool EndPagePng(PagePng* png, OutputFile* output, std::string* error);
// Removes the temporary file and releases png; null is fine.
void AbandonPagePng(PagePng* png);

} // namespace pcxhost
