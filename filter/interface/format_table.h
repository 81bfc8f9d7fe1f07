// FormatTable: the file ids the module reads, in the order VwGetInfo lists them.
#pragma once

#include "interface/filter_proc.h"

#include <iterator>

struct FormatRow {
    uint16_t FileId;
    uint8_t Kind;
    char Name[33];
};
constexpr FormatRow FormatTable[] = {
    {FileIdPcx, 4, "PCX"},
    {FileIdAmiSnapshot, 4, "Ami Pro Snapshot"},
    {FileIdDcx, 4, "DCX"},
};
static_assert(std::size(FormatTable) == 3);
