// ChoosePngLayout, the row-by-row PngStream and WritePagePng over it. libpng reports errors by
// longjmp, so each call into it sits in a function of its own with a setjmp and plain locals.
#include "png_writer.h"

#include "output_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace pcxhost {

// Writes a page as a PNG one row at a time through libpng into an output file that is committed at
// the end or abandoned. BeginPngStream chooses the layout, copies the palette, opens the output
// and writes the header; WritePngStreamRow then takes the rows from top to bottom, and
// FinishPngStream or AbandonPngStream ends the stream and frees it. PngStream carries the state
// between these calls, including the text of a libpng error, which the error handler stores before
// it jumps back.
struct PngStream {
    png_structp Png;
    png_infop Info;
    OutputFile Output;
    PngLayout Layout;
    uint32_t Width;
    bool Widen;                     // 4-bit rows written as 8-bit gray
    std::vector<uint8_t> RowBuffer; // Width bytes, for widened rows
    std::vector<png_color> Colors;  // Layout.PaletteEntries entries
    char Message[160];              // libpng's reason, when it failed
};

namespace {

// libpng requires that an error handler does not return, so this one jumps to the setjmp of
// whichever function made the call. The message is copied into the stream first, cut to 159
// characters if longer, so that WriteFailure can report it after the jump.
void OnPngError(png_structp png, png_const_charp message)
{
    PngStream* stream = static_cast<PngStream*>(png_get_error_ptr(png));
    std::snprintf(stream->Message, sizeof stream->Message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Falls back to errno when libpng left no message, so it has to be called before any cleanup that
// could change errno.
std::string WriteFailure(const PngStream* stream)
{
    return stream->Message[0] != '\0' ? std::string("cannot write PNG: ") + stream->Message
                                      : std::string("cannot write PNG: ") + std::strerror(errno);
}

bool StartEncoding(PngStream* s, const PngPage& page)
{
    // The stream is passed as the error pointer, which is how OnPngError finds its Message buffer.
    s->Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, OnPngError, OnPngWarning);
    if (s->Png == nullptr) {
        std::snprintf(s->Message, sizeof s->Message, "libpng could not start");
        return false;
    }
    s->Info = png_create_info_struct(s->Png);
    // An error in any call below lands here a second time with a nonzero value. Png and Info live
    // in the stream, not in locals, so they keep their values and Release can destroy them.
    if (s->Info == nullptr || setjmp(png_jmpbuf(s->Png)) != 0)
        return false;
    const PngLayout& layout = s->Layout;
    png_init_io(s->Png, s->Output.File);
    // Fixed settings, so the bytes depend on the page alone.
    png_set_compression_level(s->Png, 6);
    png_set_compression_mem_level(s->Png, 8);
    png_set_compression_window_bits(s->Png, 15);
    png_set_compression_strategy(s->Png, 0);   // Z_DEFAULT_STRATEGY
    // Filters predict a byte from its neighbours, which seldom helps with packed pixels or palette
    // indices; those rows go unfiltered, and 8-bit gray and RGB rows may use any filter.
    png_set_filter(s->Png, PNG_FILTER_TYPE_BASE,
                   layout.BitDepth < 8 || layout.ColorType == PNG_COLOR_TYPE_PALETTE
                       ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_set_IHDR(s->Png, s->Info, page.Width, page.Lines, layout.BitDepth, layout.ColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (layout.ColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(s->Png, s->Info, s->Colors.data(), layout.PaletteEntries);
    // Writes the chunks that precede the image data, so the header and palette must be set by now.
    png_write_info(s->Png, s->Info);
    return true;
}

// Sets the jump target anew for each row: the one from StartEncoding belongs to a frame that has
// returned, and jumping there would be undefined.
bool EncodeRow(PngStream* s, const uint8_t* row)
{
    if (setjmp(png_jmpbuf(s->Png)) != 0)
        return false;
    png_write_row(s->Png, row);
    return true;
}

bool EndEncoding(PngStream* s)
{
    if (setjmp(png_jmpbuf(s->Png)) != 0)
        return false;
    png_write_end(s->Png, nullptr);
    return true;
}

// Frees libpng's structures and the stream, however far its setup got, but leaves the output
// alone: that must be committed or abandoned first, as its record goes with the stream.
void Release(PngStream* s)
{
    if (s->Png != nullptr)
        png_destroy_write_struct(&s->Png, s->Info != nullptr ? &s->Info : nullptr);
    delete s;
}

PngPage PngPageOf(const Page& page)
{
    PngPage shape = {};
    shape.ImageFlags = page.Header.ImageFlags;
    shape.PixelBits = page.Header.PixelBits;
    // A negative width becomes 0, which ChoosePngLayout refuses, instead of a huge unsigned
    // number.
    shape.Width = page.Header.ImageWidth > 0 ? uint32_t(page.Header.ImageWidth) : 0;
    shape.Lines = page.Lines;
    // Borrowed from the page, which must outlive the shape; BeginPngStream makes its own copy of
    // the colours.
    shape.Palette = page.Palette.data();
    shape.PaletteEntries = page.Palette.size();
    shape.HighestIndex = page.HighestIndex;
    return shape;
}

} // namespace

bool ChoosePngLayout(const PngPage& page, PngLayout* layout, std::string* error)
{
    *layout = PngLayout{};
    const uint32_t bits = page.PixelBits;
    if (page.Width == 0 || page.Lines == 0) {
        *error = "no rows to write";
        return false;
    }
    switch (page.ImageFlags) {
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
        if (bits == 24 || bits == 32) {
            *layout = {bits == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, 8, 0};
            return true;
        }
        break;
    case ImagePalette:
        if (bits == 4 || bits == 8) {
            if (page.PaletteEntries == 0) {
                *layout = {PNG_COLOR_TYPE_GRAY, 8, 0};
                return true;
            }
            // Cover every index used (missing entries black), but no more than the depth holds.
            const size_t most = size_t(1) << bits;
            // The larger of the palette's size and the highest index plus one: 8 entries with
            // index 11 in use give 12. At 4 bits the next line caps this at 16, even for a palette
            // of 256.
            size_t entries = page.PaletteEntries > size_t(page.HighestIndex) + 1
                                 ? page.PaletteEntries : size_t(page.HighestIndex) + 1;
            entries = entries < most ? entries : most;
            *layout = {PNG_COLOR_TYPE_PALETTE, int(bits), int(entries)};
            return true;
        }
        break;
    default:
        break;
    }
    *error = PageKindName(page.ImageFlags) + " pages of " + std::to_string(bits) +
             "-bit pixels have no PNG form here";
    return false;
}

bool ChoosePngLayout(const Page& page, PngLayout* layout, std::string* error)
{
    if (page.Pixels == nullptr) {
        *layout = PngLayout{};
        *error = "no rows to write";
        return false;
    }
    return ChoosePngLayout(PngPageOf(page), layout, error);
}

PngStream* BeginPngStream(const PngPage& page, const std::string& path, std::string* error)
{
    PngStream* s = new (std::nothrow) PngStream();
    if (s == nullptr) {
        *error = "not enough memory for the PNG writer";
        return nullptr;
    }
    if (!ChoosePngLayout(page, &s->Layout, error)) {
        delete s;
        return nullptr;
    }
    s->Width = page.Width;
    // Rows that are written as 8-bit gray although they arrive otherwise: 4-bit gray, and
    // palette pages without colours (their indices become gray levels, 4-bit ones times 17).
    s->Widen = s->Layout.ColorType == PNG_COLOR_TYPE_GRAY && s->Layout.BitDepth == 8 && page.PixelBits == 4;
    s->RowBuffer.resize(s->Widen ? page.Width : 0);
    // Starts all black, so entries beyond the page's palette stay so; for layouts without a
    // palette the count is 0 and the vector is empty.
    s->Colors.assign(size_t(s->Layout.PaletteEntries), png_color{0, 0, 0});
    for (size_t i = 0; i < s->Colors.size() && i < page.PaletteEntries; ++i)
        s->Colors[i] = {page.Palette[i].Red, page.Palette[i].Green, page.Palette[i].Blue};
    // Plain Release here, as there is no opened output to abandon; once this succeeds, failures go
    // through AbandonPngStream.
    if (!BeginOutput(path, &s->Output, error)) {
        Release(s);
        return nullptr;
    }
    if (!StartEncoding(s, page)) {
        *error = WriteFailure(s);
        AbandonPngStream(s);
        return nullptr;
    }
    return s;
}

bool WritePngStreamRow(PngStream* s, const uint8_t* row, std::string* error)
{
    if (s->Widen) {
        for (uint32_t x = 0; x < s->Width; ++x) {
            const uint8_t nibble = (x & 1) != 0 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
            // Times 17 spreads 0 to 15 over 0 to 255: nibble A becomes 170 and F becomes 255.
            s->RowBuffer[x] = uint8_t(nibble * 17);
        }
        row = s->RowBuffer.data();
    }
    // A failure leaves the stream allocated, and the caller still has to abandon it.
    if (!EncodeRow(s, row)) {
        *error = WriteFailure(s);
        return false;
    }
    return true;
}

// Frees the stream on every path, success or not, so the caller must not use or abandon it
// afterwards.
bool FinishPngStream(PngStream* s, bool replace, std::string* error)
{
    // ferror also catches an earlier write error that the C library recorded on the file, so such
    // a file is not committed.
    if (!EndEncoding(s) || std::ferror(s->Output.File)) {
        *error = WriteFailure(s);
        AbandonPngStream(s);
        return false;
    }
    const bool committed = CommitOutput(&s->Output, replace, error);
    Release(s);
    return committed;
}

void AbandonPngStream(PngStream* s)
{
    if (s == nullptr)
        return;
    AbandonOutput(&s->Output);
    Release(s);
}

bool WritePagePng(const Page& page, const std::string& path, bool replace, std::string* error)
{
    PngLayout layout;
    // Asked here although BeginPngStream chooses the layout again: this overload also refuses a
    // page whose Pixels are null, which the loop below would read.
    if (!ChoosePngLayout(page, &layout, error))
        return false;
    PngStream* png = BeginPngStream(PngPageOf(page), path, error);
    if (png == nullptr)
        return false;
    // The offset is computed as size_t because it can pass 32 bits: 40000 rows of 200000 bytes
    // make 8000000000.
    for (uint32_t row = 0; row < page.Lines; ++row)
        if (!WritePngStreamRow(png, page.Pixels.get() + size_t(row) * page.RowBytes, error)) {
            AbandonPngStream(png);
            return false;
        }
    return FinishPngStream(png, replace, error);
}

} // namespace pcxhost
