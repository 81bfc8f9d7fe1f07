// IdentifyFormat and IdentifyStream, PeekPageLayout, CountPages and the refusal reasons: the
// host's reading of headers.
#include "identify.h"

#include "host_stream.h"
#include "pcxfilter/formats.h"

#include <cstring>

namespace pcxhost {

uint16_t IdentifyFormat(const uint8_t* head, uint32_t size)
{
    auto word = [head](uint32_t at) { return uint16_t(head[at] | head[at + 1] << 8); };
    if (size >= 4 && std::memcmp(head, DcxSignatureBytes, 4) == 0)
        return FileIdDcx;
    if (size >= 2 && head[0] == AmiSignatureByte && head[1] == AmiSignatureByte) {
        // Two letters alone would claim text: where the header is there, a picture of some size
        // in 1 to 32 bits per plane and 1 to 4 planes.
        const bool sized = size < AmiHeightOffset + 2 || (word(AmiWidthOffset) != 0 && word(AmiHeightOffset) != 0);
        const uint8_t bits = size > AmiBitsPerPlaneOffset ? head[AmiBitsPerPlaneOffset] : 1;
        const uint8_t planes = size > AmiNPlanesOffset ? head[AmiNPlanesOffset] : 1;
        return sized && bits >= 1 && bits <= 32 && planes >= 1 && planes <= 4 ? FileIdAmiSnapshot : 0;
    }
    if (size >= 4 && head[PcxManufacturerOffset] == PcxManufacturer) {
        // Version 1 was never written; 0 and 2 to 5 were.
        const uint8_t version = head[PcxVersionOffset];
        const bool knownVersion = version == 0 || (version >= 2 && version <= 5);
        if (!knownVersion || head[PcxEncodingOffset] > 1 || head[PcxBitsPerPixelOffset] == 0)
            return 0;
        // Other files that start with 10 (a dBase memo file's block count) have zeros where a
        // PCX header holds its planes and line length.
        if (size > PcxNPlanesOffset && head[PcxNPlanesOffset] == 0)
            return 0;
        if (size >= PcxBytesPerLineOffset + 2 && word(PcxBytesPerLineOffset) == 0)
            return 0;
        return FileIdPcx;
    }
    return 0;
}

Identified IdentifyStream(HostStream* stream, uint16_t* fileId, std::string* reason)
{
    *fileId = 0;
    uint8_t head[IdentifyBytes] = {};
    if (stream->Seek64(stream, SeekFromStart, 0) != 0) {
        *reason = "cannot seek in the stream";
        return Identified::Unreadable;
    }
    const uint32_t got = ReadAt(stream, 0, head, IdentifyBytes);
    int64_t size = 0;
    // Nothing read of a stream that holds bytes: its reads fail.
    if (got == 0 && stream->Seek64(stream, SeekFromEnd, 0) == 0 && stream->Tell64(stream, &size) == 0 &&
        size > 0) {
        *reason = "cannot read the stream";
        return Identified::Unreadable;
    }
    *fileId = IdentifyFormat(head, got);
    if (*fileId == 0) {
        *reason = got == 0 ? "empty file" : "not a PCX, DCX or Ami Pro Snapshot file";
        return Identified::Unknown;
    }
    return Identified::Yes;
}

namespace {

uint32_t Dword(const uint8_t* at)
{
    // Built byte by byte, so neither alignment nor the host's byte order matters: B1 68 DE 3A
    // gives 0x3ADE68B1. Widening before the shift keeps a high top byte out of an int's sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t Word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// Where page pageIndex starts: 0 for the first page of a PCX or Ami Pro Snapshot file, the
// table's entry for a DCX page. False when there is no such entry (cut off, or 0).
bool PageStart(HostStream* stream, uint16_t fileId, int pageIndex, uint64_t* start)
{
    *start = 0;
    if (fileId != FileIdDcx)
        return pageIndex == 0;
    uint8_t entry[DcxPageEntryBytes];
    if (pageIndex < 0 ||
        ReadAt(stream, DcxPageTableOffset + DcxPageEntryBytes * uint64_t(pageIndex), entry, sizeof entry) !=
            sizeof entry)
        return false;
    *start = Dword(entry);
    return *start != 0;
}

// The header bytes the module reads: a PCX header's up to PaletteInfo, an Ami Pro Snapshot's up
// to NPlanes. Bytes the file does not hold stay 0.
constexpr uint32_t PcxHeaderRead = PcxFieldsBytes;
constexpr uint32_t AmiHeaderRead = AmiFieldsBytes;

} // namespace

PageLayout PeekPageLayout(HostStream* stream, uint16_t fileId, int pageIndex)
{
    PageLayout layout = {};
    uint64_t start = 0;
    if (!PageStart(stream, fileId, pageIndex, &start))
        return layout;
    layout.Offset = start;
    if (fileId == FileIdPcx || fileId == FileIdDcx) {
        uint8_t head[PcxHeaderRead] = {};
        // Known once NPlanes is there; a field cut off after it reads 0.
        if (ReadAt(stream, start, head, sizeof head) < PcxNPlanesOffset + 1u ||
            head[PcxManufacturerOffset] != PcxManufacturer)
            return layout;
        layout.Known = true;
        layout.Version = head[PcxVersionOffset];
        layout.Encoding = head[PcxEncodingOffset];
        layout.BitsPerPlane = head[PcxBitsPerPixelOffset];
        layout.Xmin = Word(head + PcxXminOffset);
        layout.Ymin = Word(head + PcxYminOffset);
        layout.Xmax = Word(head + PcxXmaxOffset);
        layout.Ymax = Word(head + PcxYmaxOffset);
        layout.HDpi = Word(head + PcxHDpiOffset);
        layout.VDpi = Word(head + PcxVDpiOffset);
        layout.NPlanes = head[PcxNPlanesOffset];
        layout.BytesPerLine = int16_t(Word(head + PcxBytesPerLineOffset));
        layout.PaletteInfo = Word(head + PcxPaletteInfoOffset);
        layout.HeaderWidth = int32_t(layout.Xmax) - int32_t(layout.Xmin) + 1;
        layout.HeaderHeight = int32_t(layout.Ymax) - int32_t(layout.Ymin) + 1;
    } else if (fileId == FileIdAmiSnapshot) {
        uint8_t head[AmiHeaderRead];
        if (ReadAt(stream, 0, head, sizeof head) != sizeof head)
            return layout;
        layout.Known = true;
        layout.HeaderWidth = Word(head + AmiWidthOffset);
        layout.HeaderHeight = Word(head + AmiHeightOffset);
        layout.BytesPerLine = int16_t(Word(head + AmiBytesPerLineOffset));
        layout.BitsPerPlane = head[AmiBitsPerPlaneOffset];
        layout.NPlanes = head[AmiNPlanesOffset];
    }
    return layout;
}

uint32_t CountPages(HostStream* stream, uint16_t fileId, uint32_t maxPages)
{
    if (fileId != FileIdDcx)
        return 1;
    // The table ends at its 0 entry, and at the latest where the first page's data begin: a
    // table written without its 0 would otherwise take the first page's header for entries.
    uint32_t pages = 0;
    uint64_t start = 0;
    uint64_t lowest = UINT64_MAX;
    while (pages < maxPages && 4 + 4 * uint64_t(pages) < lowest &&
           PageStart(stream, fileId, int(pages), &start)) {
        lowest = start < lowest ? start : lowest;
        ++pages;
    }
    return pages;
}

std::string NoPagesReason(HostStream* stream)
{
    uint8_t entry[4];
    const uint32_t got = ReadAt(stream, 4, entry, 4);
    if (got < 4)
        return "the page table is cut after " + std::to_string(got) + (got == 1 ? " byte" : " bytes");
    return "the page table names no page";
}

bool PageTableGoesOn(HostStream* stream, uint16_t fileId, uint32_t maxPages)
{
    uint64_t start = 0;
    return fileId == FileIdDcx && PageStart(stream, fileId, int(maxPages), &start);
}

std::string RefusalReason(HostStream* stream, uint16_t fileId, int pageIndex)
{
    if (fileId != FileIdPcx && fileId != FileIdDcx && fileId != FileIdAmiSnapshot)
        return "file id " + std::to_string(fileId) + " is none of the module's (1502, 1539, 5002)";
    uint64_t start = 0;
    if (!PageStart(stream, fileId, pageIndex, &start))
        return "the DCX page table has no entry for page " + std::to_string(pageIndex + 1);
    const bool ami = fileId == FileIdAmiSnapshot;
    uint8_t head[PcxHeaderRead] = {};
    const uint32_t want = ami ? AmiHeaderRead : PcxHeaderRead;
    // Where the fields this looks at lie in the format's header.
    const uint32_t headerBytes = ami ? uint32_t(AmiHeaderBytes) : uint32_t(PcxHeaderBytes);
    const uint32_t planesAt = ami ? uint32_t(AmiNPlanesOffset) : uint32_t(PcxNPlanesOffset);
    const uint32_t bytesPerLineAt = ami ? uint32_t(AmiBytesPerLineOffset) : uint32_t(PcxBytesPerLineOffset);
    const uint32_t got = ReadAt(stream, start, head, want);
    if (got == 0 && start != 0)
        return "the page starts at offset " + std::to_string(start) + ", past the end of the file";
    if (!ami && got >= 1 && head[PcxManufacturerOffset] != PcxManufacturer)
        return "Manufacturer " + std::to_string(head[PcxManufacturerOffset]) + ": a PCX header starts with " +
               std::to_string(PcxManufacturer);
    if (ami && ((got >= 1 && head[0] != AmiSignatureByte) || (got >= 2 && head[1] != AmiSignatureByte)))
        return "an Ami Pro Snapshot header starts with \"SS\"";
    if (got < want)
        return "the file ends inside the page's header (" + std::to_string(got) + " of " +
               std::to_string(headerBytes) + " bytes)";
    const uint8_t planes = head[planesAt];
    const int16_t bytesPerLine = int16_t(Word(head + bytesPerLineAt));
    if (planes > 4)
        return "NPlanes " + std::to_string(planes) + ": at most 4";
    if (planes > 0 && bytesPerLine < 0)
        return "BytesPerLine " + std::to_string(bytesPerLine) + ": a line cannot be negative";
    return "the module refused the page's header";
}

std::string SizeRefusal(const PageLayout& layout, int32_t imageWidth)
{
    if (imageWidth > 0)
        return "";
    // The header's width is preferred because it has not wrapped: 40000 would be -25536 in signed
    // 16 bits, and the message should name 40000.
    const int32_t width = layout.Known ? layout.HeaderWidth : imageWidth;
    if (width > INT16_MAX)
        return "width " + std::to_string(width) + " is more than the format's signed 16-bit range";
    return "width " + std::to_string(width) + ": no pixels to draw";
}

} // namespace pcxhost
