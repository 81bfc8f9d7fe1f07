// FormatTable: the file ids the module reads, in the order VwGetInfo lists them, with the name
// VwStreamOpen writes into the FileInfo for each.
#pragma once

#include "interface/filter_proc.h"

#include <iterator>

struct FormatRow {
    uint16_t FileId;
    char Name[33];          // at most 32 characters and the zero byte
};
constexpr FormatRow FormatTable[] = {
    {FileIdPcx, "PCX"},
    {FileIdAmiSnapshot, "Ami Pro Snapshot"},
    {FileIdDcx, "DCX"},
};
static_assert(std::size(FormatTable) == 3);
