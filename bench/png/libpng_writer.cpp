// WriteWithLibpng. libpng reports errors by longjmp: the setjmp is in the one function that
// calls into it, over plain locals.
#include "libpng_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace pcxbench {

namespace {

// The error pointer is the caller's std::string, given to png_create_write_struct. The message is
// copied before the jump because libpng does not allow an error handler to return.
void OnPngError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    std::longjmp(png_jmpbuf(png), 1);
}

// An empty handler keeps libpng from printing warnings to stderr; they don't fail the write.
void OnPngWarning(png_structp, png_const_charp) {}

int ColorTypeOf(pcxhost::PngColor color)
{
    switch (color) {
    case pcxhost::PngColor::Palette: return PNG_COLOR_TYPE_PALETTE;
    case pcxhost::PngColor::Rgb: return PNG_COLOR_TYPE_RGB;
    case pcxhost::PngColor::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
    default: return PNG_COLOR_TYPE_GRAY;
    }
}

} // namespace

bool WriteWithLibpng(std::FILE* out, const pcxhost::PngImage& image, const uint8_t* rows,
                     size_t rowBytes, std::string* error)
{
    // Filled before setjmp and not changed after it, so a longjmp neither skips its destructor nor
    // leaves its value indeterminate.
    std::vector<png_color> colors;
    for (int i = 0; i < image.PaletteEntries; ++i)
        colors.push_back({image.Palette[i].Red, image.Palette[i].Green, image.Palette[i].Blue});
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "libpng could not start";
        return false;
    }
    // Returns 0 when first called; a later libpng error comes back here with 1, after OnPngError
    // has set *error.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const int colorType = ColorTypeOf(image.Color);
    png_init_io(png, out);
    png_set_compression_level(png, 6);
    png_set_compression_mem_level(png, 8);
    png_set_compression_window_bits(png, 15);
    png_set_compression_strategy(png, 0);   // Z_DEFAULT_STRATEGY
    // An 8-bit palette image gets no filter, while 8-bit gray or RGB lets libpng choose one for
    // each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   image.BitDepth < 8 || colorType == PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_NONE
                                                                              : PNG_ALL_FILTERS);
    png_set_IHDR(png, info, image.Width, image.Height, image.BitDepth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // The palette must be set before png_write_info, which writes the chunks that precede the
    // pixel data.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, colors.data(), int(colors.size()));
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.Height; ++y)
        png_write_row(png, rows + size_t(y) * rowBytes);
    // The null info adds no chunks after the pixels. out stays open for the caller to close.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace pcxbench
