// Where an input's bytes come from: a regular file is opened by path (seekable, read as needed);
// standard input ("-"), pipes and other streams that cannot seek are read whole into memory first,
// up to a limit, since a DCX page table and a trailing palette need to seek.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace pcxhost {

// The most a non-seekable input may hold.
constexpr uint64_t StreamInputLimit = uint64_t(1) << 30;   // 1 GiB

// Bytes read whole from a stream, in one block grown by realloc: where the C library maps large
// blocks (glibc), growing it moves no bytes, so the peak is about the input's size, where a
// doubling std::vector holds the old copy and the new one at once (539 MB in, 1054 MB held).
struct StreamBytes {
    std::unique_ptr<uint8_t, void (*)(void*)> Block{nullptr, std::free};
    size_t Size = 0;
    size_t Capacity = 0;
    const uint8_t* data() const { return Block.get(); }
    size_t size() const { return Size; }
};

struct InputSource {
    std::string Name;               // as messages name it: the path, or "standard input"
    bool InMemory;                  // Bytes holds the whole input; else open Path
    std::string Path;
    StreamBytes Bytes;
};

// Prepares path ("-" for standard input). False with a reason that says exactly what is wrong:
// "is a directory", "cannot open: Permission denied", "more than 1 GiB from a stream", ...
bool PrepareInput(const std::string& path, uint64_t limit, InputSource* source, std::string* error);

bool IsStandardStream(const std::string& path);   // "-"

bool IsTerminal(int fd);    // 0, 1, 2: standard input, output, error

} // namespace pcxhost
