// BeginOutput, CommitOutput, AbandonOutput. POSIX: open(O_EXCL), then link (which never
// replaces) or rename (which does). Windows: _wopen(_O_EXCL), then MoveFileExW with or without
// MOVEFILE_REPLACE_EXISTING.
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <random>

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

std::atomic<unsigned> TempCounter{0};   // names of one process never collide, across threads

// Drawn once per process: with it, a temporary that an earlier process of the same id left
// behind never has a name this one picks.
unsigned RunToken()
{
    static const unsigned token = [] {
        std::random_device device;
        return unsigned(device());
    }();
    return token;
}

#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// The temporaries being written, for the interrupt handler, which may only read lock-free
// atomics and plain bytes and call the system's unlink. A slot is claimed (Free to Filling),
// its path written, then published (Named); the handler looks at Named slots alone.
enum SlotState : int { Free = 0, Filling = 1, Named = 2 };
struct InterruptSlot {
    std::atomic<int> State;
    PathChar Path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);
// Constant-initialised: the megabyte stays untouched (no page of it mapped) until a slot is used.
constinit InterruptSlot InterruptSlots[256] = {};      // one per output being written; -j N needs N

#if defined(_WIN32)
std::wstring Wide(const std::string& text)
{
    std::wstring wide(size_t(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), int(wide.size()));
    wide.resize(wide.empty() ? 0 : wide.size() - 1);
    return wide;
}
unsigned ProcessId() { return unsigned(GetCurrentProcessId()); }
std::FILE* CreateExclusive(const std::string& path)
{
    const int fd = _wopen(Wide(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
}
void RemoveFile(const std::string& path) { _wunlink(Wide(path).c_str()); }
std::wstring SystemPath(const std::string& path) { return Wide(path); }
void RemoveSystemPath(const wchar_t* path) { _wunlink(path); }
#else
unsigned ProcessId() { return unsigned(getpid()); }
std::FILE* CreateExclusive(const std::string& path)
{
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);   // umask applies
    return fd < 0 ? nullptr : fdopen(fd, "wb");
}
void RemoveFile(const std::string& path) { unlink(path.c_str()); }
const std::string& SystemPath(const std::string& path) { return path; }
void RemoveSystemPath(const char* path) { unlink(path); }     // async-signal-safe
#endif

// The slot now naming path, or -1 when every slot is taken or the path too long (that output
// then stays behind if the process is interrupted while writing it).
int RememberTemporary(const std::string& path)
{
    const auto system = SystemPath(path);
    if (system.size() >= std::size(InterruptSlots[0].Path))
        return -1;
    for (int i = 0; i < int(std::size(InterruptSlots)); ++i) {
        InterruptSlot& slot = InterruptSlots[i];
        int expected = Free;
        if (!slot.State.compare_exchange_strong(expected, Filling))
            continue;
        std::memcpy(slot.Path, system.c_str(), (system.size() + 1) * sizeof(PathChar));
        slot.State.store(Named);
        return i;
    }
    return -1;
}

void ForgetTemporary(int index)
{
    if (index >= 0)
        InterruptSlots[index].State.store(Free);
}

void RemoveTemporariesAndEnd(int signal)
{
    for (InterruptSlot& slot : InterruptSlots)
        if (slot.State.load() == Named)
            RemoveSystemPath(slot.Path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Moves temp to final; false with errno-style reason. Without replace, never overwrites.
bool Publish(const std::string& temp, const std::string& final, bool replace, std::string* error)
{
#if defined(_WIN32)
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(Wide(temp).c_str(), Wide(final).c_str(), flags))
        return true;
    const DWORD code = GetLastError();
    *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                 ? std::string("exists (--force replaces it, --skip-existing keeps it)")
                 : "cannot rename into place (error " + std::to_string(code) + ")";
    return false;
#else
    if (replace) {
        if (rename(temp.c_str(), final.c_str()) == 0)
            return true;
        *error = std::string("cannot rename into place: ") + std::strerror(errno);
        return false;
    }
    if (link(temp.c_str(), final.c_str()) == 0) {
        unlink(temp.c_str());
        return true;
    }
    if (errno == EEXIST) {
        *error = "exists (--force replaces it, --skip-existing keeps it)";
        return false;
    }
    // A file system without hard links: check, then rename (a race we accept there).
    if (PathExists(final)) {
        *error = "exists (--force replaces it, --skip-existing keeps it)";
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
    return lstat(path.c_str(), &info) == 0;
#endif
}

bool BeginOutput(const std::string& path, OutputFile* output, std::string* error)
{
    *output = OutputFile{};
    output->FinalPath = path;
    output->InterruptSlot = -1;
    if (path == StandardOutputPath) {
#if defined(_WIN32)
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
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char token[9];
        std::snprintf(token, sizeof token, "%08x", RunToken());
        output->TempPath = dir + "." + name + ".tmp" + std::to_string(ProcessId()) + "-" + token +
                           "-" + std::to_string(TempCounter.fetch_add(1));
        // Known to the handler before it exists: an interrupt right after the creation finds it.
        output->InterruptSlot = RememberTemporary(output->TempPath);
        output->File = CreateExclusive(output->TempPath);
        if (output->File != nullptr)
            return true;
        const int reason = errno;
        ForgetTemporary(output->InterruptSlot);
        output->InterruptSlot = -1;
        errno = reason;
        if (errno != EEXIST)
            break;
    }
    *error = std::string("cannot create a file in ") + (dir.empty() ? "." : dir) + ": " +
             std::strerror(errno);
    output->TempPath.clear();
    return false;
}

bool CommitOutput(OutputFile* output, bool replace, std::string* error)
{
    if (output->File == stdout) {
        output->File = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            *error = std::string("cannot write: ") + std::strerror(errno);
            std::clearerr(stdout);      // said here: the command's end does not say it again
            return false;
        }
        return true;
    }
    const bool closed = std::fclose(output->File) == 0;
    output->File = nullptr;
    bool done = closed;
    if (!closed)
        *error = std::string("cannot finish writing: ") + std::strerror(errno);
    else
        done = Publish(output->TempPath, output->FinalPath, replace, error);
    if (!done)
        RemoveFile(output->TempPath);
    ForgetTemporary(output->InterruptSlot);
    output->InterruptSlot = -1;
    return done;
}

void AbandonOutput(OutputFile* output)
{
    if (output->File == stdout) {
        // What went out stays out; the exit status tells. An output is abandoned after its
        // failure was said, so the command's end does not say it again.
        std::fflush(stdout);
        std::clearerr(stdout);
        output->File = nullptr;
        return;
    }
    if (output->File != nullptr)
        std::fclose(output->File);
    output->File = nullptr;
    if (!output->TempPath.empty())
        RemoveFile(output->TempPath);
    ForgetTemporary(output->InterruptSlot);
    output->InterruptSlot = -1;
}

FileIdentity IdentityOf(const std::string& path)
{
    FileIdentity identity = {};
#if defined(_WIN32)
    HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        identity = {true, info.dwVolumeSerialNumber,
                    uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    }
    CloseHandle(file);
#else
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        identity = {true, uint64_t(info.st_dev), uint64_t(info.st_ino)};
#endif
    return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.Known && b.Known && a.Device == b.Device && a.Inode == b.Inode;
}

void RemoveTemporariesOnInterrupt()
{
    // A closed terminal or a dropped connection (SIGHUP) and Ctrl-\ (SIGQUIT) end a run as
    // Ctrl-C does. A signal the process was started with ignored (nohup) stays ignored.
    static const int Signals[] = {
        SIGINT, SIGTERM,
#if defined(SIGHUP)
        SIGHUP,
#endif
#if defined(SIGQUIT)
        SIGQUIT,
#endif
#if defined(SIGBREAK)
        SIGBREAK,
#endif
    };
    for (const int signal : Signals)
        if (std::signal(signal, RemoveTemporariesAndEnd) == SIG_IGN)
            std::signal(signal, SIG_IGN);
}

} // namespace pcxhost
