// ChoosePngLayout and WritePagePng. libpng reports errors by longjmp, so the encoding runs in
// one function whose locals are all plain values; everything it needs is made before.
#include "png_writer.h"

#include "output_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pcxhost {

namespace {

struct PngJob {
    const Page* Source;
    PngLayout Layout;
    std::FILE* File;
    uint8_t* RowBuffer;             // Width bytes, for rows widened to 8-bit gray
    const png_color* Colors;        // Layout.PaletteEntries entries
    char Message[160];              // libpng's reason, when it failed
};

// Rows that are written as 8-bit gray although they arrive otherwise: 4-bit gray, and
// palette pages without colours (their indices become gray levels, 4-bit ones times 17).
bool WidensToGray(const Page& page, const PngLayout& layout)
{
    return layout.ColorType == PNG_COLOR_TYPE_GRAY && layout.BitDepth == 8 &&
           page.Header.PixelBits == 4;
}

void OnPngError(png_structp png, png_const_charp message)
{
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->Message, sizeof job->Message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool Encode(PngJob* job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(job->Message, sizeof job->Message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const Page& page = *job->Source;
    const PngLayout& layout = job->Layout;
    png_init_io(png, job->File);
    // Fixed settings, so the bytes depend on the page alone.
    png_set_compression_level(png, 6);
    png_set_compression_mem_level(png, 8);
    png_set_compression_window_bits(png, 15);
    png_set_compression_strategy(png, 0);   // Z_DEFAULT_STRATEGY
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   layout.BitDepth < 8 || layout.ColorType == PNG_COLOR_TYPE_PALETTE
                       ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_set_IHDR(png, info, png_uint_32(page.Header.ImageWidth), page.Lines, layout.BitDepth,
                 layout.ColorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (layout.ColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, job->Colors, layout.PaletteEntries);
    png_write_info(png, info);
    const bool widen = WidensToGray(page, layout);
    const uint32_t width = uint32_t(page.Header.ImageWidth);
    for (uint32_t row = 0; row < page.Lines; ++row) {
        const uint8_t* line = page.Pixels.get() + size_t(row) * page.RowBytes;
        if (widen) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t nibble = (x & 1) != 0 ? line[x / 2] & 0x0F : line[x / 2] >> 4;
                job->RowBuffer[x] = uint8_t(nibble * 17);
            }
            line = job->RowBuffer;
        }
        png_write_row(png, line);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool ChoosePngLayout(const Page& page, PngLayout* layout, std::string* error)
{
    *layout = PngLayout{};
    const uint32_t bits = page.Header.PixelBits;
    if (page.Pixels == nullptr || page.Header.ImageWidth <= 0 || page.Lines == 0) {
        *error = "no rows to write";
        return false;
    }
    switch (page.Header.ImageFlags) {
    case ImageMono:
        if (bits == 1) {
            *layout = {PNG_COLOR_TYPE_GRAY, 1, 0};  // PCX mono: a set bit is white, as in PNG
            return true;
        }
        break;
    case ImageGray:
        if (bits == 4 || bits == 8) {
            *layout = {PNG_COLOR_TYPE_GRAY, 8, 0};
            return true;
        }
        break;
    case ImageRgb:
        if (bits == 24) {
            *layout = {PNG_COLOR_TYPE_RGB, 8, 0};
            return true;
        }
        break;
    case ImagePalette:
        if (bits == 4 || bits == 8) {
            if (page.Palette.empty()) {
                *layout = {PNG_COLOR_TYPE_GRAY, 8, 0};
                return true;
            }
            // Cover every index used (missing entries black), but no more than the depth holds.
            const size_t most = size_t(1) << bits;
            size_t entries = page.Palette.size() > size_t(page.HighestIndex) + 1
                                 ? page.Palette.size() : size_t(page.HighestIndex) + 1;
            entries = entries < most ? entries : most;
            *layout = {PNG_COLOR_TYPE_PALETTE, int(bits), int(entries)};
            return true;
        }
        break;
    default:
        break;
    }
    *error = PageKindName(page.Header.ImageFlags) + " pages of " + std::to_string(bits) +
             "-bit pixels have no PNG form here";
    return false;
}

bool WritePagePng(const Page& page, const std::string& path, bool replace, std::string* error)
{
    PngJob job = {};
    job.Source = &page;
    if (!ChoosePngLayout(page, &job.Layout, error))
        return false;
    std::vector<png_color> colors(size_t(job.Layout.PaletteEntries), png_color{0, 0, 0});
    for (size_t i = 0; i < colors.size() && i < page.Palette.size(); ++i)
        colors[i] = {page.Palette[i].Red, page.Palette[i].Green, page.Palette[i].Blue};
    job.Colors = colors.data();
    std::vector<uint8_t> rowBuffer(WidensToGray(page, job.Layout) ? size_t(page.Header.ImageWidth) : 0);
    job.RowBuffer = rowBuffer.data();

    OutputFile output;
    if (!BeginOutput(path, &output, error))
        return false;
    job.File = output.File;
    if (!Encode(&job) || std::ferror(output.File)) {
        *error = job.Message[0] != '\0' ? std::string("cannot write PNG: ") + job.Message
                                        : std::string("cannot write PNG: ") + std::strerror(errno);
        AbandonOutput(&output);
        return false;
    }
    return CommitOutput(&output, replace, error);
}

} // namespace pcxhost
