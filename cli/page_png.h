// A page's PNG file made as its rows arrive: the form host/png_writer.h chooses for the page
// (ChoosePngLayout), encoded by png_encoder.h into a temporary file that takes the asked name
// only once it is whole.
#pragma once

#include "png_encoder.h"
#include "png_writer.h"

#include <string>

namespace pcxhost {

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
// Removes the temporary file and releases png; null is fine.
void AbandonPagePng(PagePng* png);

} // namespace pcxhost
