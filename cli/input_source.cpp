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

bool ReadAll(std::FILE* in, uint64_t limit, std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    uint8_t chunk[1 << 16];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got > 0) {
            if (bytes->size() + got > limit) {
                *error = "more than " + std::to_string(limit >> 20) +
                         " MiB from a stream that cannot seek; save it to a file first";
                return false;
            }
            bytes->insert(bytes->end(), chunk, chunk + got);
        }
        if (got < sizeof chunk) {
            if (std::ferror(in)) {
                *error = std::string("cannot read: ") + std::strerror(errno);
                return false;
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
