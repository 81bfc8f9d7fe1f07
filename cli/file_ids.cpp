// ParseFileId and FileIdName.
#include "file_ids.h"

#include "pcxread/pcxread.h"

#include <cctype>
#include <cstdlib>

namespace pcxhost {

uint16_t ParseFileId(const std::string& text)
{
    std::string lower;
    for (char c : text)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "pcx")
        return PCXREAD_FORMAT_PCX;
    if (lower == "dcx")
        return PCXREAD_FORMAT_DCX;
    if (lower == "ami")
        return PCXREAD_FORMAT_AMI;
    if (lower.empty() || lower.size() > 5 || lower.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long value = std::strtol(lower.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535 ? uint16_t(value) : 0;
}

std::string FileIdName(uint16_t fileId)
{
    switch (fileId) {
    case PCXREAD_FORMAT_PCX: return "PCX";
    case PCXREAD_FORMAT_DCX: return "DCX";
    case PCXREAD_FORMAT_AMI: return "Ami Pro Snapshot";
    default: return "file id " + std::to_string(fileId);
    }
}

} // namespace pcxhost
