// The PDF page encoder: a page's rows into its image stream, CCITT Group 4 by the TIFF writer's
// encoder for 1-bit pictures, Flate with PNG predictors by the PNG encoder for the rest. It needs
// neither qpdf nor the document, so it is built into the TIFF writer object, where a PDF run's
// pages are encoded while the document's object (qpdf's library) is still being loaded.
#include "pdf_writer.h"

#include <cerrno>
#include <cstring>

namespace pcxhost {

namespace {

// Rows of a Flate stream: what the PNG encoder is given for each part of each kind.
bool FlateImageOf(const ArchivePage& page, PdfPart part, PngImage* image, std::vector<PngRgb>* colors)
{
    *image = PngImage{page.Width, page.Height, PngColor::Gray, 8, nullptr, 0, 0, 0};
    if (part == PdfPart::Mask)
        return page.Kind == PCXREAD_KIND_RGBA;
    switch (page.Kind) {
    case PCXREAD_KIND_GRAY:
        image->BitDepth = int(page.Bits);
        return true;
    case PCXREAD_KIND_PALETTE: {
        colors->assign(size_t(1) << page.Bits, PngRgb{0, 0, 0});
        for (size_t i = 0; i < colors->size() && i < page.PaletteEntries; ++i)
            (*colors)[i] = {page.Palette[i].red, page.Palette[i].green, page.Palette[i].blue};
        *image = {page.Width, page.Height, PngColor::Palette, int(page.Bits), colors->data(),
                  int(colors->size()), 0, 0};
        return true;
    }
    case PCXREAD_KIND_RGB:
    case PCXREAD_KIND_RGBA:
        image->Color = PngColor::Rgb;
        return true;
    default:
        return false;
    }
}

// The IDAT payloads of the PNG in file, back to back: the zlib stream of the filtered rows.
bool IdatOf(std::FILE* file, std::vector<uint8_t>* data, std::string* error)
{
    std::rewind(file);
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file) != 8) {
        *error = "cannot encode PDF: the PNG encoder wrote nothing";
        return false;
    }
    uint8_t head[8];
    while (std::fread(head, 1, 8, file) == 8) {
        const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 |
                                uint32_t(head[2]) << 8 | head[3];
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            const size_t at = data->size();
            data->resize(at + length);
            if (std::fread(data->data() + at, 1, length, file) != length)
                break;
            std::fseek(file, 4, SEEK_CUR);
        } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
            return true;
        } else {
            std::fseek(file, long(length) + 4, SEEK_CUR);
        }
    }
    *error = "cannot encode PDF: the PNG encoder's file could not be read back";
    return false;
}

} // namespace

struct PdfPageEncoder {
    ArchivePage Page;
    PdfPart Part;
    TiffPageEncoder* Fax;           // 1-bit pages
    std::FILE* PngFile;             // the others: a PNG whose IDAT is the stream
    PngEncoder* Png;
    std::vector<uint8_t> Row;       // RGBA rows split into colour or alpha
};

PdfPageEncoder* BeginPdfPage(const ArchivePage& page, PdfPart part, const PngSettings& png,
                             std::string* error, const PieceShare& fax)
{
    PdfPageEncoder* encoder = new PdfPageEncoder{};
    encoder->Page = page;
    encoder->Part = part;
    if (page.Kind == PCXREAD_KIND_MONO && part == PdfPart::Image) {
        encoder->Fax = BeginTiffPage(page, TiffCompression::G4, error, png.Threads, fax);
        if (encoder->Fax == nullptr) {
            delete encoder;
            return nullptr;
        }
        return encoder;
    }
    PngImage image;
    std::vector<PngRgb> colors;
    if (!FlateImageOf(page, part, &image, &colors)) {
        *error = "cannot encode PDF: the page has no such image";
        delete encoder;
        return nullptr;
    }
    encoder->PngFile = std::tmpfile();
    if (encoder->PngFile == nullptr) {
        *error = std::string("cannot encode PDF: no temporary file: ") + std::strerror(errno);
        delete encoder;
        return nullptr;
    }
    std::string reason;
    encoder->Png = BeginPng(encoder->PngFile, image, png, &reason);
    if (encoder->Png == nullptr) {
        *error = "cannot encode PDF: " + reason;
        AbandonPdfPage(encoder);
        return nullptr;
    }
    if (page.Kind == PCXREAD_KIND_RGBA)
        encoder->Row.resize(size_t(page.Width) * (part == PdfPart::Mask ? 1 : 3));
    return encoder;
}

bool WritePdfRow(PdfPageEncoder* encoder, const uint8_t* row, std::string* error)
{
    if (encoder->Fax != nullptr)
        return WriteTiffRow(encoder->Fax, row, error);
    if (encoder->Page.Kind == PCXREAD_KIND_RGBA) {
        uint8_t* out = encoder->Row.data();
        const uint32_t width = encoder->Page.Width;
        if (encoder->Part == PdfPart::Mask) {
            for (uint32_t x = 0; x < width; ++x)
                out[x] = row[4 * x + 3];
        } else {
            for (uint32_t x = 0; x < width; ++x, out += 3, row += 4) {
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
            }
        }
        row = encoder->Row.data();
    }
    std::string reason;
    if (!WritePngRow(encoder->Png, row, &reason)) {
        *error = "cannot encode PDF: " + reason;
        return false;
    }
    return true;
}

bool FinishPdfPage(PdfPageEncoder* encoder, PdfEncodedStream* stream, std::string* error)
{
    *stream = PdfEncodedStream{};
    if (encoder->Fax != nullptr) {
        TiffEncodedPage fax;
        const bool finished = FinishTiffPage(encoder->Fax, &fax, error);
        encoder->Fax = nullptr;
        delete encoder;
        if (!finished)
            return false;
        stream->Data = std::move(fax.Data);    // one strip: the page's whole G4 code
        return true;
    }
    std::string reason;
    const bool finished = FinishPng(encoder->Png, &reason);
    encoder->Png = nullptr;
    if (!finished) {
        *error = "cannot encode PDF: " + reason;
        AbandonPdfPage(encoder);
        return false;
    }
    const bool read = IdatOf(encoder->PngFile, &stream->Data, error);
    AbandonPdfPage(encoder);
    return read;
}

void AbandonPdfPage(PdfPageEncoder* encoder)
{
    if (encoder == nullptr)
        return;
    AbandonTiffPage(encoder->Fax);
    AbandonPng(encoder->Png);
    if (encoder->PngFile != nullptr)
        std::fclose(encoder->PngFile);
    delete encoder;
}

} // namespace pcxhost
