// PDF through qpdf's library, one page per picture, in two steps as the TIFF writer: a page's
// rows become its encoded image stream (PdfPageEncoder: 1-bit pages as CCITT Group 4 by the
// TIFF writer's encoder, the rest as Flate with PNG predictors by the PNG encoder), and the
// document asks for each encoded stream while it writes, so it holds one at a time. The bytes
// depend only on the pages and the settings (no time unless given one). Only the document
// (WritePdf, pdf_writer.cpp) uses qpdf; the encoder (pdf_page_encoder.cpp) does not, and goes
// into the TIFF writer object, so that pages are encoded while qpdf's library loads.
#pragma once

#include "png_encoder.h"
#include "tiff_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pcxhost {

// A page's size in PDF units, within the 3 to 14,400 units a side that PDF allows: 72 units an
// inch at its resolution; a page larger than that is drawn in units of UserUnit / 72 inch
// (the smallest that fits, rounded up to a hundredth); one whose smaller side would be under
// 3 units is enlarged, both sides alike, to 3 (no reader shows a smaller one), and only a
// page more than 4,800 times longer than wide then loses its aspect, to the 14,400 limit.
struct PdfPageBox {
    double Width, Height;           // units, 3 to 14400
    double UserUnit;                // 1 unless the page is larger than 14,400 / 72 inches
};
PdfPageBox PdfPageBoxOf(const ArchivePage& page);

// The two images of a page: the picture, and for RGBA pages its alpha as a soft mask.
enum class PdfPart { Image, Mask };

// A page's stream in the filter its dictionary names (CCITTFaxDecode or FlateDecode).
struct PdfEncodedStream {
    std::vector<uint8_t> Data;
};

struct PdfPageEncoder;

// Starts encoding part of page; png sets the Flate streams' compression, and the G4 streams
// are coded on as many threads (png.Threads) or in fax's pool, as BeginTiffPage's strips
// (png.Share's pool, where the Flate streams' pieces go, may be the same).
// Null with a reason.
PdfPageEncoder* BeginPdfPage(const ArchivePage& page, PdfPart part, const PngSettings& png,
                             std::string* error, const PieceShare& fax = {});
// The next row in the native form, as the TIFF writer takes it.
bool WritePdfRow(PdfPageEncoder* encoder, const uint8_t* row, std::string* error);
// Ends the stream (rows not written are zeros) and releases the encoder.
bool FinishPdfPage(PdfPageEncoder* encoder, PdfEncodedStream* stream, std::string* error);
void AbandonPdfPage(PdfPageEncoder* encoder);       // null is fine

// Where the document gets the stream of part of page index while it writes: called once per
// stream, the pictures in page order, then the soft masks of the RGBA pages in page order (as
// qpdf reaches them). False with a reason stops the document.
using PdfStreamSource = bool (*)(void* context, uint32_t index, PdfPart part,
                                 PdfEncodedStream* stream, std::string* error);

struct PdfSettings {
    std::string Producer;           // the Info dictionary's Producer
    bool Dated;                     // CreationDate is written (from CreationTime)
    int64_t CreationTime;           // seconds since 1970 UTC
};

// Writes a PDF of pages to out (which stays open), asking source for their streams.
// False with a reason; out may then hold part of a file.
bool WritePdf(std::FILE* out, const std::vector<ArchivePage>& pages, PdfStreamSource source,
              void* context, const PdfSettings& settings, std::string* error);

} // namespace pcxhost
