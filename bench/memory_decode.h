// The host the speed figures are measured with: the module decodes a file held in memory,
// through its entry points and the host library's So routines, and every delivered line is
// copied into the page of its section, as an application that shows or converts it would.
// The file comes through one of two streams: the host library's MemoryStream, which hints the
// processor at what the next read will want, or the same stream with a Read that only copies,
// as a host of its own would be written.
#pragma once

#include "file_session.h"
#include "module_loader.h"

#include <cstdint>
#include <vector>

namespace pcxbench {

struct DecodedFile {
    uint32_t Pages;             // sections read to their last line
    uint64_t Bytes;             // bytes of every page as delivered (rows x announced row bytes)
    uint64_t Checksum;          // of the last page's pixels, so the copying cannot be left out
};

enum class MemoryHost : uint8_t {
    Prefetching,    // pcxhost::MemoryStream
    Plain,          // the same, its Read copying what is asked and nothing more
};

// Decodes every section of data[0..size) with the given file id into page, which is resized
// to each section's rows and reused. False when the module refuses the file or a section.
bool DecodeFromMemory(const pcxhost::ModuleEntries& module, const uint8_t* data, uint64_t size,
                      uint16_t fileId, std::vector<uint8_t>& page, DecodedFile* decoded,
                      MemoryHost host = MemoryHost::Prefetching);

} // namespace pcxbench
