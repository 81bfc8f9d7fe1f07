// Inputs: the checks a path gets before the library sees it, and the reading of streams.
#include "input_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace pcxhost {

namespace {

// Reads in straight into the block, which doubles when full; at the end it is cut to size.
bool ReadAll(std::FILE* in, uint64_t limit, StreamBytes* bytes, std::string* error)
{
    constexpr size_t FirstBytes = size_t(1) << 16;
    *bytes = StreamBytes{};
    for (;;) {
        if (bytes->Size == bytes->Capacity) {
            const size_t capacity = bytes->Capacity == 0 ? FirstBytes : 2 * bytes->Capacity;
            void* grown = std::realloc(bytes->Block.get(), capacity);
            if (grown == nullptr) {
                *error = "not enough memory to read " + std::to_string(capacity >> 20) + " MiB of it";
                return false;
            }
            (void)bytes->Block.release();
            bytes->Block.reset(static_cast<uint8_t*>(grown));
            bytes->Capacity = capacity;
        }
        const size_t got = std::fread(bytes->Block.get() + bytes->Size, 1, bytes->Capacity - bytes->Size, in);
        bytes->Size += got;
        if (bytes->Size > limit) {
            *error = "more than " + std::to_string(limit >> 20) +
                     " MiB from a stream that cannot seek; save it to a file first";
            return false;
        }
        if (got == 0) {
            if (std::ferror(in)) {
                *error = std::string("cannot read: ") + std::strerror(errno);
                return false;
            }
            if (bytes->Size > 0 && bytes->Size < bytes->Capacity) {
                void* cut = std::realloc(bytes->Block.get(), bytes->Size);
                if (cut != nullptr) {
                    (void)bytes->Block.release();
                    bytes->Block.reset(static_cast<uint8_t*>(cut));
                    bytes->Capacity = bytes->Size;
                }
            }
            return true;
        }
    }
}

} // namespace

bool IsStandardStream(const std::string& path) { return path == "-"; }

bool IsTerminal(int fd)
{
#if defined(_WIN32)
    return _isatty(fd) != 0;
#else
    return isatty(fd) != 0;
#endif
}

bool PrepareInput(const std::string& path, uint64_t limit, InputSource* source, std::string* error)
{
    *source = InputSource{};
    source->Path = path;
    if (IsStandardStream(path)) {
        source->Name = "standard input";
        if (IsTerminal(0)) {
            *error = "is a terminal; pipe a file in or name one";
            return false;
        }
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        source->InMemory = true;
        return ReadAll(stdin, limit, &source->Bytes, error);
    }
    source->Name = path;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
#if defined(_WIN32)
        // The narrow stat knows only the ANSI code page; the library opens UTF-8 names itself.
        return true;
#else
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
#endif
    }
    if (S_ISDIR(status.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if (S_ISREG(status.st_mode))
        return true;        // the library opens it, and says why when it cannot
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    // A FIFO, a character device, /dev/stdin: no seeking there.
    source->InMemory = true;
    const bool read = ReadAll(in, limit, &source->Bytes, error);
    std::fclose(in);
    return read;
}

} // namespace pcxhost
