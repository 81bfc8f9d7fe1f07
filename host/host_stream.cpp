// FileStream and MemoryStream operations. The only code of the host that asks which OS it runs
// on for file positions: _fseeki64/_ftelli64 on Windows, fseeko/ftello (64-bit off_t) elsewhere.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#  define _FILE_OFFSET_BITS 64
#endif

#include "host_stream.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/stat.h>
#endif

namespace pcxhost {

namespace {

#if defined(_WIN32)
int SeekFile(std::FILE* file, int64_t offset, int whence) { return _fseeki64(file, offset, whence); }
int64_t TellFile(std::FILE* file) { return _ftelli64(file); }
#else
int SeekFile(std::FILE* file, int64_t offset, int whence) { return fseeko(file, off_t(offset), whence); }
int64_t TellFile(std::FILE* file) { return int64_t(ftello(file)); }
#endif

// The slots the module never calls still hold a routine, so a stray call fails cleanly.
int32_t NotCalled(HostStream*) { return 1; }

// Keeps the first failure: "cannot read: Input/output error". error is an errno value, 0 when
// the failing party gave none (a caller's routine), and then otherwise says why.
void NoteFailure(StreamFailure* failure, const char* operation, int error, const char* otherwise)
{
    if (failure->Reason.empty())
        failure->Reason = std::string("cannot ") + operation + ": " + (error != 0 ? std::strerror(error) : otherwise);
}

// ---- FileStream ----------------------------------------------------------------------------

FileStream* AsFile(HostStream* stream) { return reinterpret_cast<FileStream*>(stream); }

int32_t FileRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    std::FILE* file = AsFile(stream)->File;
    const size_t read = std::fread(dst, 1, count, file);
    const int error = errno;
    *got = uint32_t(read);
    if (read < count && std::ferror(file)) {
        std::clearerr(file);
        NoteFailure(&AsFile(stream)->Failure, "read", error, "the read failed");
        return 1;
    }
    return 0;
}

int32_t FileSeek64(HostStream* stream, uint16_t origin, int64_t offset)
{
    if (origin != SeekFromStart && origin != SeekFromEnd)
        return 1;
    std::FILE* file = AsFile(stream)->File;
    if (origin == SeekFromStart && offset < 0)
        return 1;
    if (SeekFile(file, offset, origin == SeekFromStart ? SEEK_SET : SEEK_END) == 0)
        return 0;
    NoteFailure(&AsFile(stream)->Failure, "seek", errno, "the seek failed");
    return 1;
}

int32_t FileSeek(HostStream* stream, uint16_t origin, uint32_t offset)
{
    // From the start the offset is a position (unsigned); from the end it moves back (signed).
    const int64_t wide = origin == SeekFromEnd ? int64_t(int32_t(offset)) : int64_t(offset);
    return FileSeek64(stream, origin, wide);
}

int32_t FileTell64(HostStream* stream, int64_t* position)
{
    const int64_t at = TellFile(AsFile(stream)->File);
    if (at < 0) {
        NoteFailure(&AsFile(stream)->Failure, "tell the position", errno, "the tell failed");
        return 1;
    }
    *position = at;
    return 0;
}

// The 32-bit Tell of a stream whose Tell64 is the real one: fails once the position no longer fits.
int32_t TellThrough64(HostStream* stream, uint32_t* position)
{
    int64_t at = 0;
    if (stream->Tell64(stream, &at) != 0 || at > int64_t(UINT32_MAX))
        return 1;
    *position = uint32_t(at);
    return 0;
}

int32_t FileQuery(HostStream* stream, int32_t code, int32_t)
{
    return code == QueryUse32Bit ? AsFile(stream)->Use32Bit : 0;
}

// ---- MemoryStream --------------------------------------------------------------------------

MemoryStream* AsMemory(HostStream* stream) { return reinterpret_cast<MemoryStream*>(stream); }

// The module reads in chunks of its buffer's size (2 KiB unless the host sets otherwise), with
// decoding between them, too far apart for the processor to stream the block ahead by itself:
// each read would wait for memory. A hint for what the next read will want spares it that. A
// hint changes nothing a read delivers.
constexpr uint64_t PrefetchBytes = 4096;

void PrefetchAfterRead(const MemoryStream* memory, uint64_t end)
{
#if defined(__GNUC__) || defined(__clang__)
    if (memory->Position < memory->DataStart || memory->Position >= end)
        return;
    const uint64_t ahead = end - memory->Position < PrefetchBytes ? end - memory->Position
                                                                   : PrefetchBytes;
    const uint8_t* next = memory->Data + (memory->Position - memory->DataStart);
    for (uint64_t k = 0; k < ahead; k += 64)
        __builtin_prefetch(next + k);
#else
    (void)memory;
    (void)end;
#endif
}

int32_t MemoryRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    MemoryStream* memory = AsMemory(stream);
    const uint64_t end = memory->DataStart + memory->Size;
    uint64_t available = memory->Position < end ? end - memory->Position : 0;
    if (memory->MaxReadBytes != 0 && available > memory->MaxReadBytes)
        available = memory->MaxReadBytes;
    const uint32_t n = available < count ? uint32_t(available) : count;
    uint8_t* out = static_cast<uint8_t*>(dst);
    uint32_t done = 0;
    if (n > 0 && memory->Position < memory->DataStart) {     // the zeros before the block
        const uint64_t zeros = memory->DataStart - memory->Position;
        done = zeros < n ? uint32_t(zeros) : n;
        std::memset(out, 0, done);
    }
    if (done < n)
        std::memcpy(out + done, memory->Data + (memory->Position + done - memory->DataStart), n - done);
    memory->Position += n;
    PrefetchAfterRead(memory, end);
    *got = n;
    return 0;
}

int32_t MemorySeek64(HostStream* stream, uint16_t origin, int64_t offset)
{
    MemoryStream* memory = AsMemory(stream);
    int64_t target = 0;
    if (origin == SeekFromStart)
        target = offset;
    else if (origin == SeekFromEnd)
        target = int64_t(memory->DataStart + memory->Size) + offset;
    else
        return 1;
    if (target < 0)
        return 1;
    memory->Position = uint64_t(target);
    return 0;
}

int32_t MemorySeek(HostStream* stream, uint16_t origin, uint32_t offset)
{
    const int64_t wide = origin == SeekFromEnd ? int64_t(int32_t(offset)) : int64_t(offset);
    return MemorySeek64(stream, origin, wide);
}

int32_t MemoryTell64(HostStream* stream, int64_t* position)
{
    *position = int64_t(AsMemory(stream)->Position);
    return 0;
}

int32_t MemoryTell(HostStream* stream, uint32_t* position)
{
    const uint64_t at = AsMemory(stream)->Position;
    if (at > UINT32_MAX)
        return 1;
    *position = uint32_t(at);
    return 0;
}

int32_t MemoryQuery(HostStream* stream, int32_t code, int32_t)
{
    return code == QueryUse32Bit ? AsMemory(stream)->Use32Bit : 0;
}

// ---- CallbackStream ------------------------------------------------------------------------

CallbackStream* AsCallback(HostStream* stream) { return reinterpret_cast<CallbackStream*>(stream); }

int32_t CallbackRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    CallbackStream* c = AsCallback(stream);
    *got = 0;
    errno = 0;
    const int64_t read = c->Read(c->User, dst, count);
    if (read < 0) {
        NoteFailure(&c->Failure, "read", errno, "the read routine failed");
        return 1;
    }
    if (uint64_t(read) > count) {               // more than asked is a broken routine
        NoteFailure(&c->Failure, "read", 0, "the read routine returned more bytes than asked");
        return 1;
    }
    *got = uint32_t(read);
    return 0;
}

int32_t CallbackSeek64(HostStream* stream, uint16_t origin, int64_t offset)
{
    if (origin != SeekFromStart && origin != SeekFromEnd)
        return 1;
    if (origin == SeekFromStart && offset < 0)
        return 1;
    CallbackStream* c = AsCallback(stream);
    errno = 0;
    if (c->Seek(c->User, offset, origin == SeekFromStart ? 0 : 2) == 0)
        return 0;
    NoteFailure(&c->Failure, "seek", errno, "the seek routine failed");
    return 1;
}

int32_t CallbackSeek(HostStream* stream, uint16_t origin, uint32_t offset)
{
    const int64_t wide = origin == SeekFromEnd ? int64_t(int32_t(offset)) : int64_t(offset);
    return CallbackSeek64(stream, origin, wide);
}

int32_t CallbackTell64(HostStream* stream, int64_t* position)
{
    CallbackStream* c = AsCallback(stream);
    errno = 0;
    const int64_t at = c->Tell(c->User);
    if (at < 0) {
        NoteFailure(&c->Failure, "tell the position", errno, "the tell routine failed");
        return 1;
    }
    *position = at;
    return 0;
}

int32_t CallbackQuery(HostStream*, int32_t, int32_t) { return 0; }    // the 64-bit pair

// One row per slot, in slot order.
constexpr HostStream FileOps = {
    NotCalled,      // 0 Close
    FileRead,       // 1 Read
    NotCalled,      // 2 Reserved
    FileSeek,       // 3 Seek
    TellThrough64,  // 4 Tell
    FileQuery,      // 5 Query
    NotCalled,      // 6 Open
    FileSeek64,     // 7 Seek64
    FileTell64,     // 8 Tell64
};

constexpr HostStream MemoryOps = {
    NotCalled, MemoryRead, NotCalled, MemorySeek, MemoryTell, MemoryQuery, NotCalled,
    MemorySeek64, MemoryTell64,
};

constexpr HostStream CallbackOps = {
    NotCalled, CallbackRead, NotCalled, CallbackSeek, TellThrough64, CallbackQuery, NotCalled,
    CallbackSeek64, CallbackTell64,
};

} // namespace

void InitCallbackStream(CallbackStream* stream)
{
    stream->Ops = CallbackOps;
}

bool OpenFileStream(const std::string& path, FileStream* stream, std::string* error)
{
    *stream = FileStream{};
    stream->Ops = FileOps;
#if defined(_WIN32)
    // Names arrive as UTF-8; the wide call opens every name the file system holds.
    std::wstring wide(size_t(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), int(wide.size()));
    std::FILE* file = _wfopen(wide.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
#if !defined(_WIN32)
    // A directory opens for reading here, and every read of it fails: not an empty file.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        *error = std::strerror(EISDIR);
        return false;
    }
#endif
    stream->File = file;
    return true;
}

void CloseFileStream(FileStream* stream)
{
    if (stream->File != nullptr)
        std::fclose(stream->File);
    stream->File = nullptr;
}

void InitMemoryStream(const uint8_t* data, uint64_t size, MemoryStream* stream)
{
    *stream = MemoryStream{};
    stream->Ops = MemoryOps;
    stream->Data = data;
    stream->Size = size;
}

uint32_t ReadAt(HostStream* stream, uint64_t position, void* dst, uint32_t count)
{
    if (stream->Seek64(stream, SeekFromStart, int64_t(position)) != 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(dst);
    uint32_t total = 0;
    while (total < count) {                 // a stream may deliver short reads
        uint32_t got = 0;
        if (stream->Read(stream, out + total, count - total, &got) != 0 || got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace pcxhost
