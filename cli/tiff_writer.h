// Multi-page TIFF through libtiff, in two steps so that pages can be encoded apart from the
// document they go into: a page's rows become its compressed strips (TiffPageEncoder, holding
// a few strips of rows and the compressors' state, never the page's rows), and an encoded page is
// appended to the document as its next IFD (TiffDocument, holding nothing of earlier pages).
// The CCITT Group 4 strips made here are also the PDF writer's 1-bit image streams.
#pragma once

#include "page_resolution.h"
#include "piece_pool.h"

#include <pcxread/pcxread.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pcxhost {

enum class TiffCompression {
    Default,        // G4 for 1-bit pages, else Deflate
    G4,             // CCITT Group 4 (1-bit pages only)
    Deflate,        // with the horizontal predictor where samples are 8 bits
    Lzw,            // likewise
    None
};

// "g4", "deflate", "lzw", "none"; false for any other word.
bool ParseTiffCompression(const std::string& word, TiffCompression* compression);
const char* TiffCompressionName(TiffCompression compression);

// What a page is before its rows: the library's description and the resolution it is written
// with. Rows come in the library's native form (PCXREAD_FORM_NATIVE).
struct ArchivePage {
    uint32_t Width, Height;         // both at least 1
    pcxread_kind Kind;
    uint32_t Bits;                  // bits per pixel of a native row: 1, 4, 8, 24 or 32
    uint32_t PaletteEntries;        // palette pages: 0 to 256
    pcxread_color Palette[256];
    Resolution Dpi;
};
ArchivePage ArchivePageOf(const pcxread_page_info& info, const Resolution& dpi);

// A page's strips as they go into the file: Data holds them back to back, StripBytes their
// lengths, each strip RowsPerStrip rows (the last one fewer).
struct TiffEncodedPage {
    ArchivePage Page;
    TiffCompression Compression;    // as chosen, never Default
    uint32_t RowsPerStrip;
    std::vector<uint8_t> Data;
    std::vector<uint64_t> StripBytes;
};

struct TiffPageEncoder;

// Null with a reason when the compression does not suit the page (G4 of a page that is not 1-bit).
// threads: strips compressed at once, on threads of the encoder's own and the caller's; a
// share's pool, when given, is where they are compressed instead (threads then counts for
// nothing), by its threads and by the caller's while its own wait (any page's, the lowest
// order first: the page the document waits for). A G4 page is one strip, coded in bands of
// rows on those threads and joined. The bytes depend on neither. At most twice as many raw
// strips or bands as are compressed at once wait, and no more than 8.
TiffPageEncoder* BeginTiffPage(const ArchivePage& page, TiffCompression compression,
                               std::string* error, int threads = 1, const PieceShare& share = {});
// The next row, ceil(Width x Bits / 8) bytes in the native form. False with a reason once
// encoding failed.
bool WriteTiffRow(TiffPageEncoder* encoder, const uint8_t* row, std::string* error);
// Ends the page (rows not written are zeros) and releases the encoder; false with a reason
// when the compressor failed.
bool FinishTiffPage(TiffPageEncoder* encoder, TiffEncodedPage* encoded, std::string* error);
void AbandonTiffPage(TiffPageEncoder* encoder);   // null is fine

// Whether a document of these pages needs BigTIFF: the most its strips could take (the raw
// bytes times the compression's worst growth, plus each page's tags) passes classic TIFF's
// 32-bit offsets. limit is 4 GiB but for tests.
uint64_t TiffWorstBytes(const ArchivePage& page, TiffCompression compression);
constexpr uint64_t ClassicTiffLimit = uint64_t(1) << 32;

struct TiffDocument;

// Starts a TIFF file at path (created or emptied); BigTIFF when big. Null with a reason.
TiffDocument* BeginTiff(const std::string& path, bool big, std::string* error);
// Appends page number (from 1) of total as the document's next IFD: its strips, its tags
// (resolution in dots per inch, PageNumber, the palette or the alpha sample).
bool AppendTiffPage(TiffDocument* document, const TiffEncodedPage& page, uint32_t number,
                    uint32_t total, std::string* error);
// Writes what remains and closes the file; releases the document either way.
bool FinishTiff(TiffDocument* document, std::string* error);
void AbandonTiff(TiffDocument* document);          // closes the file; null is fine

} // namespace pcxhost
