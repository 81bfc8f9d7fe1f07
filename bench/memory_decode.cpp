// The benchmark host: a memory stream in, one page buffer out, breaks answered so that a
// section is read to its end in one VwStreamRead.
#include "memory_decode.h"

#include "host_stream.h"

#include <cstring>
#include <string>

namespace pcxbench {
namespace {

struct PageSink {
    std::vector<uint8_t>* Page;
    uint64_t RowBytes;
    uint32_t Rows;              // lines of the section, from the BitmapHeader
    uint16_t EndKind;           // BreakSection or BreakEnd once the section is done
    uint64_t Bytes;
};

void OnHeader(void* context, const BitmapHeader& header)
{
    auto* sink = static_cast<PageSink*>(context);
    sink->RowBytes = pcxhost::AnnouncedBytes(header);
    sink->Rows = header.ImageHeight > 0 ? uint32_t(header.ImageHeight) : 0;
    sink->Page->resize(size_t(sink->RowBytes) * sink->Rows);
}

bool OnLine(void* context, uint32_t row, const uint8_t* line, size_t bytes)
{
    auto* sink = static_cast<PageSink*>(context);
    if (row >= 1 && row <= sink->Rows) {
        std::memcpy(sink->Page->data() + size_t(row - 1) * sink->RowBytes, line, bytes);
        sink->Bytes += bytes;
    }
    return true;
}

uint16_t OnBreak(void* context, uint16_t kind)
{
    auto* sink = static_cast<PageSink*>(context);
    if (kind == BreakLine)
        return 0;
    sink->EndKind = kind;
    return 1;
}

// The plain host's stream, written from pcxfilter.h alone: Read copies, Seek and Tell move a
// position, Query answers 0 (so refills use Seek64 and Tell64).
struct PlainMemoryStream {
    HostStream Ops;         // first
    const uint8_t* Data;
    uint64_t Size;
    uint64_t Position;      // may lie beyond the end
};

PlainMemoryStream* AsPlain(HostStream* stream) { return reinterpret_cast<PlainMemoryStream*>(stream); }

int32_t PlainRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    PlainMemoryStream* memory = AsPlain(stream);
    const uint64_t left = memory->Position < memory->Size ? memory->Size - memory->Position : 0;
    const uint32_t n = left < count ? uint32_t(left) : count;
    if (n > 0)
        std::memcpy(dst, memory->Data + memory->Position, n);
    memory->Position += n;
    *got = n;
    return 0;
}

int32_t PlainSeek64(HostStream* stream, uint16_t origin, int64_t offset)
{
    PlainMemoryStream* memory = AsPlain(stream);
    const int64_t base = origin == SeekFromEnd ? int64_t(memory->Size) : 0;
    if ((origin != SeekFromStart && origin != SeekFromEnd) || base + offset < 0)
        return 1;
    memory->Position = uint64_t(base + offset);
    return 0;
}

int32_t PlainSeek(HostStream* stream, uint16_t origin, uint32_t offset)
{
    return PlainSeek64(stream, origin,
                       origin == SeekFromEnd ? int64_t(int32_t(offset)) : int64_t(offset));
}

int32_t PlainTell64(HostStream* stream, int64_t* position)
{
    *position = int64_t(AsPlain(stream)->Position);
    return 0;
}

int32_t PlainTell(HostStream* stream, uint32_t* position)
{
    const uint64_t at = AsPlain(stream)->Position;
    if (at > UINT32_MAX)
        return 1;
    *position = uint32_t(at);
    return 0;
}

int32_t PlainQuery(HostStream*, int32_t, int32_t) { return 0; }
int32_t PlainNever(HostStream*) { return 1; }

} // namespace

bool DecodeFromMemory(const pcxhost::ModuleEntries& module, const uint8_t* data, uint64_t size,
                      uint16_t fileId, std::vector<uint8_t>& page, DecodedFile* decoded,
                      MemoryHost host)
{
    *decoded = {};
    pcxhost::MemoryStream stream;
    pcxhost::InitMemoryStream(data, size, &stream);
    PlainMemoryStream plain{{PlainNever, PlainRead, PlainNever, PlainSeek, PlainTell, PlainQuery,
                             PlainNever, PlainSeek64, PlainTell64},
                            data, size, 0};
    HostStream* ops = host == MemoryHost::Plain ? &plain.Ops : &stream.Ops;
    PageSink sink{&page, 0, 0, 0, 0};
    pcxhost::SessionSetup setup{};
    setup.FileId = fileId;
    setup.Consumer = {&sink,   nullptr, OnHeader, nullptr, nullptr,
                      nullptr, nullptr, OnLine,   OnBreak};
    pcxhost::FileSession session{};
    std::string failure;
    bool ok = pcxhost::OpenFileSession(module, ops, setup, &session, &failure) &&
              session.OpenStatus == 0;
    while (ok) {
        sink.EndKind = 0;
        if (pcxhost::SessionSection(&session) != 0) {
            ok = false;
            break;
        }
        pcxhost::SessionRead(&session);
        ++decoded->Pages;
        if (sink.EndKind != BreakSection)
            break;
    }
    pcxhost::CloseFileSession(&session);
    decoded->Bytes = sink.Bytes;
    for (size_t i = 0; i < page.size(); i += 4096)
        decoded->Checksum += page[i];
    return ok;
}

} // namespace pcxbench
