// ChoosePngLayout and BeginPagePng with the rest: 4-bit rows widened where the chosen form is
// 8-bit gray, the output file's temporary name kept until the end.
#include "page_png.h"

#include "output_file.h"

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

// The kind as messages name it: RGBA pages are RGB pages of 32-bit pixels.
const char* KindWord(pcxread_kind kind)
{
    switch (kind) {
    case PCXREAD_KIND_MONO: return "mono";
    case PCXREAD_KIND_GRAY: return "gray";
    case PCXREAD_KIND_PALETTE: return "palette";
    default: return "rgb";
    }
}

// Rows that are written as 8-bit gray although they arrive otherwise: 4-bit gray, and palette
// pages without colours (their indices become gray levels, 4-bit ones times 17).
bool Widens(const PngPage& page, const PngImage& image)
{
    return image.Color == PngColor::Gray && image.BitDepth == 8 && page.PixelBits == 4;
}

} // namespace

PngPage PngPageOf(const pcxread_page_info& info)
{
    PngPage png = {};
    png.Kind = info.kind;
    png.PixelBits = info.bits_per_pixel;
    png.Width = info.width;
    png.Lines = info.height;
    png.Palette = info.palette;
    png.PaletteEntries = info.kind == PCXREAD_KIND_PALETTE ? info.palette_entries : 0;
    png.DpiX = info.resolution_x;
    png.DpiY = info.resolution_y;
    return png;
}

bool NeedsHighestIndex(const PngPage& page)
{
    // Only 4- and 8-bit palette pages have a PNG form (and the shift a defined meaning).
    return page.Kind == PCXREAD_KIND_PALETTE && (page.PixelBits == 4 || page.PixelBits == 8) &&
           page.PaletteEntries > 0 && page.PaletteEntries < (size_t(1) << page.PixelBits);
}

bool ChoosePngLayout(const PngPage& page, std::vector<PngRgb>* colors, PngImage* image,
                     std::string* error)
{
    // pHYs counts pixels per metre: 0.0254 metres an inch.
    const auto perMetre = [](double dpi) { return dpi > 0 ? uint32_t(dpi / 0.0254 + 0.5) : 0u; };
    *image = PngImage{page.Width, page.Lines, PngColor::Gray, 0, nullptr, 0, perMetre(page.DpiX),
                      perMetre(page.DpiY)};
    colors->clear();
    const uint32_t bits = page.PixelBits;
    if (page.Width == 0 || page.Lines == 0) {
        *error = "no rows to write";
        return false;
    }
    switch (page.Kind) {
    case PCXREAD_KIND_MONO:
        if (bits == 1) {
            image->BitDepth = 1;            // PCX mono: a set bit is white, as in PNG
            return true;
        }
        break;
    case PCXREAD_KIND_GRAY:
        if (bits == 4 || bits == 8) {
            image->BitDepth = 8;
            return true;
        }
        break;
    case PCXREAD_KIND_RGB:
    case PCXREAD_KIND_RGBA:
        if (bits == 24 || bits == 32) {
            image->Color = bits == 24 ? PngColor::Rgb : PngColor::Rgba;
            image->BitDepth = 8;
            return true;
        }
        break;
    case PCXREAD_KIND_PALETTE:
        if (bits == 4 || bits == 8) {
            image->BitDepth = 8;
            if (page.PaletteEntries == 0)
                return true;
            // Cover every index used (missing entries black), but no more than the depth holds.
            const size_t most = size_t(1) << bits;
            size_t entries = page.PaletteEntries > size_t(page.HighestIndex) + 1
                                 ? page.PaletteEntries : size_t(page.HighestIndex) + 1;
            entries = entries < most ? entries : most;
            colors->assign(entries, PngRgb{0, 0, 0});
            for (size_t i = 0; i < entries && i < page.PaletteEntries; ++i)
                (*colors)[i] = {page.Palette[i].red, page.Palette[i].green, page.Palette[i].blue};
            image->Color = PngColor::Palette;
            image->BitDepth = int(bits);
            image->Palette = colors->data();
            image->PaletteEntries = int(entries);
            return true;
        }
        break;
    }
    *error = std::string(KindWord(page.Kind)) + " pages of " + std::to_string(bits) +
             "-bit pixels have no PNG form here";
    return false;
}

PagePng* BeginPagePng(const PngPage& page, const std::string& path, const PngSettings& settings,
                      std::string* error)
{
    std::vector<PngRgb> colors;
    PngImage image;
    if (!ChoosePngLayout(page, &colors, &image, error))
        return nullptr;
    PagePng* png = new PagePng{};
    png->Width = page.Width;
    png->Widen = Widens(page, image);
    png->Wide.resize(png->Widen ? page.Width : 0);
    if (!BeginOutput(path, &png->Output, error)) {
        delete png;
        return nullptr;
    }
    std::string reason;
    png->Encoder = BeginPng(png->Output.File, image, settings, &reason);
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

bool EndPagePng(PagePng* png, OutputFile* output, std::string* error)
{
    std::string reason;
    const bool encoded = FinishPng(png->Encoder, &reason);
    png->Encoder = nullptr;
    if (!encoded) {
        *error = "cannot write PNG: " + reason;
        AbandonPagePng(png);
        return false;
    }
    *output = png->Output;
    delete png;
    return true;
}

bool FinishPagePng(PagePng* png, bool replace, std::string* error)
{
    OutputFile output;
    return EndPagePng(png, &output, error) && CommitOutput(&output, replace, error);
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
