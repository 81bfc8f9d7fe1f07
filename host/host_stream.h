// HostStreams the reference host hands to the module: over a file (64-bit positions, files of
// more than 4 GiB) and over a block of memory. Each record begins with the HostStream, so the
// module sees only the nine operations; tracing and fault injection wrap one stream in another.
#pragma once

#include "pcxfilter/pcxfilter.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace pcxhost {

// Why a stream's first failed read, seek or tell since its owner last cleared it failed, in the
// system's words ("cannot read: Input/output error"); empty while none has. The module counts a
// failed read as the end of the data and shrugs off a failed seek or tell, so a cut file and a
// failing disk look alike to it: the owner clears this before a call into the module and looks
// at it after. Refusals of the stream's own (a negative position, the 32-bit Tell past 4 GiB)
// are not failures.
struct StreamFailure {
    std::string Reason;
};

// A file opened for reading. Positions are 64-bit; the 32-bit Tell fails (status 1, position
// untouched) once the position no longer fits, and the 32-bit Seek takes its offset as
// unsigned from the start and as signed from the end.
struct FileStream {
    HostStream Ops;         // first: the module is handed &Ops
    std::FILE* File;        // null once closed
    int32_t Use32Bit;       // the answer to QueryUse32Bit: 0 (the default) selects Tell64, Seek64
    StreamFailure Failure;
};

// Opens path for reading; false with a one-line reason in error (nothing stays open).
bool OpenFileStream(const std::string& path, FileStream* stream, std::string* error);
void CloseFileStream(FileStream* stream);

// A block of memory the caller keeps alive. Seeking past the end is allowed; reads there
// deliver nothing. MaxReadBytes, when nonzero, caps what one Read delivers (short reads).
// The block may stand at DataStart instead of 0: the positions before it read as zero bytes,
// so data lies beyond 2^31 or 4 GiB without being held.
struct MemoryStream {
    HostStream Ops;         // first
    const uint8_t* Data;
    uint64_t Size;          // bytes at Data; the stream ends at DataStart + Size
    uint64_t DataStart;     // the position of Data[0]; 0 after InitMemoryStream
    uint64_t Position;      // may lie beyond the end
    int32_t Use32Bit;       // as for FileStream
    uint32_t MaxReadBytes;  // 0: deliver all that is asked and held
};

void InitMemoryStream(const uint8_t* data, uint64_t size, MemoryStream* stream);

// A stream over a caller's own routines: Read returns the bytes read (0 at the end, -1 on
// failure), Seek takes whence 0 (start) or 2 (end) and returns 0 on success, Tell returns the
// position or -1. A routine that fails may leave errno set: its text is then the reason. Set
// the four fields, then InitCallbackStream.
struct CallbackStream {
    HostStream Ops;         // first
    int64_t (*Read)(void* user, void* buffer, size_t size);
    int (*Seek)(void* user, int64_t offset, int whence);
    int64_t (*Tell)(void* user);
    void* User;
    StreamFailure Failure;
};

void InitCallbackStream(CallbackStream* stream);

// Reads up to count bytes at an absolute position through the stream's own operations, for
// the host's own looks at a file (identification, header peeks); the module's reading is not
// disturbed, since its refills check and restore the host's position. Returns bytes read.
uint32_t ReadAt(HostStream* stream, uint64_t position, void* dst, uint32_t count);

} // namespace pcxhost
