// IdentifyFormat and IdentifyStream, PeekPageLayout, CountPages and the refusal reasons: the
// host's reading of headers.
#include "identify.h"

#include "host_stream.h"

#include <cstring>

namespace pcxhost {

uint16_t IdentifyFormat(const uint8_t* head, uint32_t size)
{
    if (size >= 4 && std::memcmp(head, DcxSignature, 4) == 0)
        return FileIdDcx;
    if (size >= 2 && head[0] == 'S' && head[1] == 'S')
        return FileIdAmiSnapshot;
    if (size >= 4 && head[0] == 10) {
        // Version 1 was never written; 0 and 2 to 5 were.
        const bool knownVersion = head[1] == 0 || (head[1] >= 2 && head[1] <= 5);
        if (knownVersion && head[2] <= 1 && head[3] != 0)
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
    uint8_t entry[4];
    if (pageIndex < 0 || ReadAt(stream, 4 + 4 * uint64_t(pageIndex), entry, 4) != 4)
        return false;
    *start = Dword(entry);
    return *start != 0;
}

// The header bytes the module reads: the 70 of a PCX header up to PaletteInfo, the 10 of an
// Ami Pro Snapshot's up to NPlanes. Bytes the file does not hold stay 0.
constexpr uint32_t PcxHeaderRead = 70;
constexpr uint32_t AmiHeaderRead = 10;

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
        if (ReadAt(stream, start, head, sizeof head) < 66 || head[0] != 10)
            return layout;
        layout.Known = true;
        layout.Version = head[1];
        layout.Encoding = head[2];
        layout.BitsPerPlane = head[3];
        layout.Xmin = Word(head + 4);
        layout.Ymin = Word(head + 6);
        layout.Xmax = Word(head + 8);
        layout.Ymax = Word(head + 10);
        layout.HDpi = Word(head + 12);
        layout.VDpi = Word(head + 14);
        layout.NPlanes = head[65];
        layout.BytesPerLine = int16_t(Word(head + 66));
        layout.PaletteInfo = Word(head + 68);
        layout.HeaderWidth = int32_t(layout.Xmax) - int32_t(layout.Xmin) + 1;
        layout.HeaderHeight = int32_t(layout.Ymax) - int32_t(layout.Ymin) + 1;
    } else if (fileId == FileIdAmiSnapshot) {
        uint8_t head[AmiHeaderRead];
        if (ReadAt(stream, 0, head, sizeof head) != sizeof head)
            return layout;
        layout.Known = true;
        layout.HeaderWidth = Word(head + 2);
        layout.HeaderHeight = Word(head + 4);
        layout.BytesPerLine = int16_t(Word(head + 6));
        layout.BitsPerPlane = head[8];
        layout.NPlanes = head[9];
    }
    return layout;
}

uint32_t CountPages(HostStream* stream, uint16_t fileId, uint32_t maxPages)
{
    if (fileId != FileIdDcx)
        return 1;
    uint32_t pages = 0;
    uint64_t start = 0;
    while (pages < maxPages && PageStart(stream, fileId, int(pages), &start))
        ++pages;
    return pages;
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
    const uint32_t got = ReadAt(stream, start, head, want);
    if (got == 0 && start != 0)
        return "the page starts at offset " + std::to_string(start) + ", past the end of the file";
    if (!ami && got >= 1 && head[0] != 10)
        return "Manufacturer " + std::to_string(head[0]) + ": a PCX header starts with 10";
    if (ami && ((got >= 1 && head[0] != 0x53) || (got >= 2 && head[1] != 0x53)))
        return "an Ami Pro Snapshot header starts with \"SS\"";
    if (got < want)
        return "the file ends inside the page's header (" + std::to_string(got) + " of " +
               std::to_string(ami ? 18 : 128) + " bytes)";
    const uint8_t planes = ami ? head[9] : head[65];
    const int16_t bytesPerLine = int16_t(Word(head + (ami ? 6 : 66)));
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
    const int32_t width = layout.Known ? layout.HeaderWidth : imageWidth;
    if (width > INT16_MAX)
        return "width " + std::to_string(width) + " is more than the format's signed 16-bit range";
    return "width " + std::to_string(width) + ": no pixels to draw";
}

} // namespace pcxhost
