// BeginPagePng and the rest: the page's layout mapped onto the encoder's, 4-bit rows widened
// where the chosen form is 8-bit gray, the output file's temporary name kept until the end.
#include "page_png.h"

#include "output_file.h"

#include <vector>

namespace pcxhost {

// Owns the encoder and the output it writes to. The encoder holds Output.File, so it has to be
// finished or abandoned before the output is committed or abandoned.
struct PagePng {
    OutputFile Output;
    PngEncoder* Encoder;
    bool Widen;                     // 4-bit rows written as 8-bit gray levels (times 17)
    uint32_t Width;
    std::vector<uint8_t> Wide;      // Width bytes when widening
};

namespace {

// ChoosePngLayout's colour types are PNG's own numbers.
PngColor ColorOf(int colorType)
{
    switch (colorType) {
    case 2:
        return PngColor::Rgb;
    case 3:
        return PngColor::Palette;
    case 6:
        return PngColor::Rgba;
    default:
        return PngColor::Gray;
    }
}

} // namespace

PagePng* BeginPagePng(const PngPage& page, const std::string& path, const PngSettings& settings,
                      std::string* error)
{
    PngLayout layout;
    if (!ChoosePngLayout(page, &layout, error))
        return nullptr;
    // Starts black so that entries the layout counts but the page lacks are defined: with 16 in
    // the layout and 10 in the page, the last six stay black.
    std::vector<PngRgb> colors(size_t(layout.PaletteEntries), PngRgb{0, 0, 0});
    for (size_t i = 0; i < colors.size() && i < page.PaletteEntries; ++i)
        colors[i] = {page.Palette[i].Red, page.Palette[i].Green, page.Palette[i].Blue};
    // image points into colors, which lives only until this function returns. That is enough,
    // because BeginPng writes the palette out before returning and keeps no pointer to it.
    const PngImage image = {page.Width, page.Lines, ColorOf(layout.ColorType), layout.BitDepth,
                            colors.data(), layout.PaletteEntries};

    PagePng* png = new PagePng{};
    png->Width = page.Width;
    png->Widen = layout.ColorType == 0 && layout.BitDepth == 8 && page.PixelBits == 4;
    png->Wide.resize(png->Widen ? page.Width : 0);
    if (!BeginOutput(path, &png->Output, error)) {
        delete png;
        return nullptr;
    }
    std::string reason;
    png->Encoder = BeginPng(png->Output.File, image, settings, &reason);
    // Encoder is null here, which AbandonPng accepts, so the common cleanup can be used.
    if (png->Encoder == nullptr) {
        *error = "cannot write PNG: " + reason;
        AbandonPagePng(png);
        return nullptr;
    }
    return png;
}

// Failure does not release png; the caller still has to finish or abandon it.
bool WritePagePngRow(PagePng* png, const uint8_t* row, std::string* error)
{
    if (png->Widen) {
        for (uint32_t x = 0; x < png->Width; ++x) {
            // The left pixel is in the high half of the byte: x = 4 reads row[2] >> 4, x = 5 reads
            // row[2] & 0x0F.
            const uint8_t nibble = (x & 1) != 0 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
            // 17 is 255 / 15, so the ends meet exactly: 0 gives 0, 10 gives 170 and 15 gives 255.
            png->Wide[x] = uint8_t(nibble * 17);
        }
        // Wide can be reused for the next row because WritePngRow copies the bytes before it
        // returns.
        row = png->Wide.data();
    }
    std::string reason;
    if (!WritePngRow(png->Encoder, row, &reason)) {
        *error = "cannot write PNG: " + reason;
        return false;
    }
    return true;
}

bool FinishPagePng(PagePng* png, bool replace, std::string* error)
{
    std::string reason;
    const bool encoded = FinishPng(png->Encoder, &reason);
    // FinishPng has released the encoder whether or not it succeeded. Without this, AbandonPagePng
    // would release it a second time.
    png->Encoder = nullptr;
    if (!encoded) {
        *error = "cannot write PNG: " + reason;
        AbandonPagePng(png);
        return false;
    }
    // FinishPng has flushed the file by now, so buffered write errors have already shown before
    // the name is given.
    const bool committed = CommitOutput(&png->Output, replace, error);
    delete png;
    return committed;
}

void AbandonPagePng(PagePng* png)
{
    if (png == nullptr)
        return;
    AbandonPng(png->Encoder);
    AbandonOutput(&png->Output);
    delete png;
}

} // namespace pcxhost
