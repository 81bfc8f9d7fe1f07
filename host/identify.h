// Format identification by content, as a host must do before it picks a file id, and the host's
// own looks at a page's header (version, bits, planes) for messages and palette sources. The
// module is not involved: these read the HostStream directly.
#pragma once

#include "pcxfilter/formats.h"
#include "pcxfilter/pcxfilter.h"

#include <cstdint>
#include <string>

namespace pcxhost {

// Bytes IdentifyFormat looks at: a PCX header; fewer are fine when the file is shorter.
constexpr uint32_t IdentifyBytes = 128;
// DcxSignature as the file stores it, little-endian.
constexpr uint8_t DcxSignatureBytes[4] = {0xB1, 0x68, 0xDE, 0x3A};
static_assert((DcxSignatureBytes[0] | DcxSignatureBytes[1] << 8 | DcxSignatureBytes[2] << 16 |
               uint32_t(DcxSignatureBytes[3]) << 24) == uint32_t(DcxSignature));

// The file id for the leading bytes of a file, or 0 when they are none of the three formats:
// DCX by its leading number; Ami Pro Snapshot by "SS" with a size and a layout of 1 to 32 bits
// in 1 to 4 planes; PCX by Manufacturer 10 with a known Version (0, 2, 3, 4, 5), Encoding 0 or
// 1, a nonzero bits-per-pixel byte, and nonzero NPlanes and BytesPerLine. A field the bytes do
// not reach is not judged, so a prefix of 4 bytes decides on the first four alone.
uint16_t IdentifyFormat(const uint8_t* head, uint32_t size);

// IdentifyFormat over a stream's leading bytes, as every host opens a file: the file id, or 0
// with the reason. Unreadable: the stream could not seek to its start, or held bytes it could
// not read ("cannot seek in the stream", "cannot read the stream"); Unknown: "empty file", or
// "not a PCX, DCX or Ami Pro Snapshot file". The stream's position is left anywhere.
enum class Identified { Yes, Unreadable, Unknown };
Identified IdentifyStream(HostStream* stream, uint16_t* fileId, std::string* reason);

// What the host reads of one page's own header. Known is false when the bytes are not there
// (a cut file, a DCX page table entry of 0) or the id is none of the three.
struct PageLayout {
    bool Known;
    uint8_t Version;        // PCX only; 0 for an Ami Pro Snapshot
    uint8_t BitsPerPlane;
    uint8_t NPlanes;
    // The rest of the header as stored (PCX fields; an Ami Pro Snapshot has only the sizes).
    uint8_t Encoding;
    uint16_t Xmin, Ymin, Xmax, Ymax;
    uint16_t HDpi, VDpi;
    int16_t BytesPerLine;
    uint16_t PaletteInfo;
    // Xmax - Xmin + 1 and Ymax - Ymin + 1 of the unsigned fields (the Ami Pro Snapshot's own
    // sizes, unsigned): what the header states, before the module's 16-bit arithmetic.
    int32_t HeaderWidth, HeaderHeight;
    uint64_t Offset;        // where the page starts in the file
};

// pageIndex counts from 0; only a DCX file has pages beyond 0.
PageLayout PeekPageLayout(HostStream* stream, uint16_t fileId, int pageIndex);

// Pages a DCX file's table lists: the entries before the first 0, before the end of the file
// and before the first page's data (a table without its 0), at most maxPages. 1 for the other
// formats.
uint32_t CountPages(HostStream* stream, uint16_t fileId, uint32_t maxPages);

// Why a DCX file yields no page: "the page table is cut after 2 bytes" (its first entry is not
// all there), "the page table names no page" (its first entry is 0).
std::string NoPagesReason(HostStream* stream);

// Whether a DCX table goes on past maxPages entries: a nonzero entry after the first maxPages.
bool PageTableGoesOn(HostStream* stream, uint16_t fileId, uint32_t maxPages);

// Why the module refuses a page's header, read from the header as the module reads it:
// "NPlanes 5: at most 4", "the file ends inside the page's header", ... Falls back to
// "the module refused the page's header" when the header shows nothing wrong (the module
// could not allocate its line buffers).
std::string RefusalReason(HostStream* stream, uint16_t fileId, int pageIndex);

// The width and height a page's rows are refused for, or "" when it has rows to draw:
// "width 65535 is more than the format's signed 16-bit range", "width -6: no pixels to draw".
std::string SizeRefusal(const PageLayout& layout, int32_t imageWidth);

} // namespace pcxhost
