// BeginOutput, CommitOutput, AbandonOutput. POSIX: open(O_EXCL), then link (which never
// replaces) or rename (which does). Windows: _wopen(_O_EXCL), then MoveFileExW with or without
// MOVEFILE_REPLACE_EXISTING.
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace pcxhost {

namespace {

// Writes a file under a temporary name and gives it the asked name only once it is complete.
// BeginOutput opens the temporary file, the caller writes through OutputFile::File, and then
// either CommitOutput closes and publishes it or AbandonOutput removes it. Standard output passes
// through the same calls without a temporary file. The counter below is the only state shared
// between outputs.
std::atomic<unsigned> TempCounter{0};   // names of one process never collide, across threads

#if defined(_WIN32)
std::wstring Wide(const std::string& text)
{
    // Passing -1 counts the terminating zero too: "a.pcx" gives 6, and the resize below brings it
    // back to 5. A failed conversion gives 0 and an empty string.
    std::wstring wide(size_t(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), int(wide.size()));
    wide.resize(wide.empty() ? 0 : wide.size() - 1);
    return wide;
}
unsigned ProcessId() { return unsigned(GetCurrentProcessId()); }
std::FILE* CreateExclusive(const std::string& path)
{
    // _O_EXCL makes creation fail with EEXIST when the name is taken, which BeginOutput relies on
    // to try another.
    const int fd = _wopen(Wide(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
}
void RemoveFile(const std::string& path) { _wunlink(Wide(path).c_str()); }
#else
unsigned ProcessId() { return unsigned(getpid()); }
std::FILE* CreateExclusive(const std::string& path)
{
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);   // umask applies
    return fd < 0 ? nullptr : fdopen(fd, "wb");
}
void RemoveFile(const std::string& path) { unlink(path.c_str()); }
#endif

// Moves temp to final; false with errno-style reason. Without replace, never overwrites.
bool Publish(const std::string& temp, const std::string& final, bool replace, std::string* error)
{
#if defined(_WIN32)
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(Wide(temp).c_str(), Wide(final).c_str(), flags))
        return true;
    // Read before the message is built, since later calls may change the last error.
    const DWORD code = GetLastError();
    *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                 ? std::string("exists (--force replaces it)")
                 : "cannot rename into place (error " + std::to_string(code) + ")";
    return false;
#else
    if (replace) {
        if (rename(temp.c_str(), final.c_str()) == 0)
            return true;
        *error = std::string("cannot rename into place: ") + std::strerror(errno);
        return false;
    }
    // link fails if the name exists, in one step, so no other process can slip a file in between a
    // check and the move. Once it succeeds, both names mean the same file and the temporary one
    // can go.
    if (link(temp.c_str(), final.c_str()) == 0) {
        unlink(temp.c_str());
        return true;
    }
    if (errno == EEXIST) {
        *error = "exists (--force replaces it)";
        return false;
    }
    // A file system without hard links: check, then rename (a race we accept there).
    if (PathExists(final)) {
        *error = "exists (--force replaces it)";
        return false;
    }
    if (rename(temp.c_str(), final.c_str()) == 0)
        return true;
    *error = std::string("cannot rename into place: ") + std::strerror(errno);
    return false;
#endif
}

} // namespace

bool PathExists(const std::string& path)
{
#if defined(_WIN32)
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat info;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &info) == 0;
#endif
}

bool BeginOutput(const std::string& path, OutputFile* output, std::string* error)
{
    *output = OutputFile{};
    output->FinalPath = path;
    if (path == StandardOutputPath) {
#if defined(_WIN32)
        // In text mode Windows would write each 0x0A byte as 0x0D 0x0A and corrupt image data.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        output->File = stdout;
        return true;
    }
    // Said here, since renaming onto a directory would only report that the name exists.
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR) {
        *error = "is a directory";
        return false;
    }
    // The temporary file goes in the target's directory, as link and rename cannot cross file
    // systems. For "out/a.png", process 812 and counter 0 it is "out/.a.png.tmp812-0".
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        output->TempPath = dir + "." + name + ".tmp" + std::to_string(ProcessId()) + "-" +
                           std::to_string(TempCounter.fetch_add(1));
        output->File = CreateExclusive(output->TempPath);
        if (output->File != nullptr)
            return true;
        // Only a taken name, such as one left by an earlier process with the same id, is worth
        // another number; other errors would just repeat.
        if (errno != EEXIST)
            break;
    }
    *error = std::string("cannot create a file in ") + (dir.empty() ? "." : dir) + ": " +
             std::strerror(errno);
    // Leaves AbandonOutput nothing to remove after a failed start.
    output->TempPath.clear();
    return false;
}

// Needs an output that BeginOutput opened successfully. For standard output, replace has no
// effect.
bool CommitOutput(OutputFile* output, bool replace, std::string* error)
{
    if (output->File == stdout) {
        output->File = nullptr;
        // ferror also catches a write that failed earlier, even if this last flush succeeds.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            *error = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    // fclose writes out what is still buffered, so a full disk may show only here; its result
    // decides whether the file may be published.
    const bool closed = std::fclose(output->File) == 0;
    output->File = nullptr;
    if (!closed) {
        *error = std::string("cannot finish writing: ") + std::strerror(errno);
        RemoveFile(output->TempPath);
        return false;
    }
    if (!Publish(output->TempPath, output->FinalPath, replace, error)) {
        RemoveFile(output->TempPath);
        return false;
    }
    return true;
}

// Also accepts an output whose BeginOutput failed: File is null and TempPath empty, so both steps
// are skipped.
void AbandonOutput(OutputFile* output)
{
    if (output->File == stdout) {
        std::fflush(stdout);    // what went out stays out; the exit status tells
        output->File = nullptr;
        return;
    }
    if (output->File != nullptr)
        std::fclose(output->File);
    output->File = nullptr;
    if (!output->TempPath.empty())
        RemoveFile(output->TempPath);
}

} // namespace pcxhost
