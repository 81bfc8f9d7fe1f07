// IdentifyFormat, ParseFileId, FileIdName and PeekPageLayout: the host's reading of headers.
#include "identify.h"

#include "host_stream.h"

#include <cctype>
#include <cstdlib>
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

uint16_t ParseFileId(const std::string& text)
{
    std::string lower;
    for (char c : text)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "pcx")
        return FileIdPcx;
    if (lower == "dcx")
        return FileIdDcx;
    if (lower == "ami")
        return FileIdAmiSnapshot;
    if (lower.empty() || lower.size() > 5 || lower.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long value = std::strtol(lower.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535 ? uint16_t(value) : 0;
}

std::string FileIdName(uint16_t fileId)
{
    switch (fileId) {
    case FileIdPcx: return "PCX";
    case FileIdDcx: return "DCX";
    case FileIdAmiSnapshot: return "Ami Pro Snapshot";
    default: return "file id " + std::to_string(fileId);
    }
}

PageLayout PeekPageLayout(HostStream* stream, uint16_t fileId, int pageIndex)
{
    PageLayout layout = {};
    uint64_t start = 0;
    if (fileId == FileIdDcx) {
        uint8_t entry[4];
        if (ReadAt(stream, 4 + 4 * uint64_t(pageIndex), entry, 4) != 4)
            return layout;
        start = uint64_t(entry[0]) | uint64_t(entry[1]) << 8 | uint64_t(entry[2]) << 16 |
                uint64_t(entry[3]) << 24;
        if (start == 0)
            return layout;
    } else if (pageIndex != 0) {
        return layout;
    }
    if (fileId == FileIdPcx || fileId == FileIdDcx) {
        uint8_t head[66];
        if (ReadAt(stream, start, head, sizeof head) != sizeof head || head[0] != 10)
            return layout;
        layout = {true, head[1], head[3], head[65]};
    } else if (fileId == FileIdAmiSnapshot) {
        uint8_t head[10];
        if (ReadAt(stream, 0, head, sizeof head) != sizeof head)
            return layout;
        layout = {true, 0, head[8], head[9]};
    }
    return layout;
}

} // namespace pcxhost
