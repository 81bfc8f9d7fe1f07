// Format identification by content, as a host must do before it picks a file id, and the host's
// own looks at a page's header (version, bits, planes) for messages and palette sources. The
// module is not involved: these read the HostStream directly.
#pragma once

#include "pcxfilter/pcxfilter.h"

#include <cstdint>
#include <string>

namespace pcxhost {

// Bytes IdentifyFormat looks at; fewer are fine when the file is shorter.
constexpr uint32_t IdentifyBytes = 4;
constexpr uint8_t DcxSignature[4] = {0xB1, 0x68, 0xDE, 0x3A};   // 987654321, little-endian

// The file id for the leading bytes of a file, or 0 when they are none of the three formats:
// DCX by its leading number, Ami Pro Snapshot by "SS", PCX by Manufacturer 10 with a known
// Version (0, 2, 3, 4, 5), Encoding 0 or 1 and a nonzero bits-per-pixel byte.
uint16_t IdentifyFormat(const uint8_t* head, uint32_t size);

// A file id named by a user: "pcx", "dcx", "ami" (any case) or a number from 1 to 65535.
// 0 when the text names none.
uint16_t ParseFileId(const std::string& text);

// "PCX", "DCX", "Ami Pro Snapshot", or "file id N" for any other id.
std::string FileIdName(uint16_t fileId);

// What the host reads of one page's own header. Known is false when the bytes are not there
// (a cut file, a DCX page table entry of 0) or the id is none of the three.
struct PageLayout {
    bool Known;
    uint8_t Version;        // PCX only; 0 for an Ami Pro Snapshot
    uint8_t BitsPerPlane;
    uint8_t NPlanes;
};

// pageIndex counts from 0; only a DCX file has pages beyond 0.
PageLayout PeekPageLayout(HostStream* stream, uint16_t fileId, int pageIndex);

} // namespace pcxhost
