// The file ids pcxhost's users name (--file-id) and the names its messages give the formats.
// The ids are the library's pcxread_format values; any other number goes to the module as it is.
#pragma once

#include <cstdint>
#include <string>

namespace pcxhost {

// A file id named by a user: "pcx", "dcx", "ami" (any case) or a number from 1 to 65535.
// 0 when the text names none.
uint16_t ParseFileId(const std::string& text);

// "PCX", "DCX", "Ami Pro Snapshot", or "file id N" for any other id.
std::string FileIdName(uint16_t fileId);

} // namespace pcxhost
