// The fault switches in front of the MemoryStream; the log is the TracingStream's.
#include "fault_stream.h"

#include <cstddef>
#include <type_traits>

namespace pcxhost {

// The operations find the record from its first member.
static_assert(std::is_standard_layout_v<FaultStream> && offsetof(FaultStream, Ops) == 0);

namespace {

// Takes only the address of a FaultStream's own Ops. The pointer from FaultStreamHost is that of
// Logged.Ops, which lies elsewhere in the record, so casting it here would give a wrong record.
FaultStream* AsFault(HostStream* stream) { return reinterpret_cast<FaultStream*>(stream); }

HostStream* Inner(HostStream* stream) { return &AsFault(stream)->Memory.Ops; }

int32_t FaultClose(HostStream* stream) { return Inner(stream)->Close(Inner(stream)); }
int32_t FaultReserved(HostStream* stream) { return Inner(stream)->Reserved(Inner(stream)); }
int32_t FaultOpen(HostStream* stream) { return Inner(stream)->Open(Inner(stream)); }

int32_t FaultQuery(HostStream* stream, int32_t code, int32_t argument)
{
    return Inner(stream)->Query(Inner(stream), code, argument);
}

int32_t FaultRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    FaultStream* fault = AsFault(stream);
    // The count goes up before the comparison, so calls are numbered from 1 and 0 picks none. With
    // FailReadAt 2, the first read passes, the second fails and the third passes again.
    const bool chosen = ++fault->Reads == fault->FailReadAt;
    // A failed read returns before the memory stream is called, so no bytes are copied and its
    // position stays put.
    if (fault->FailRead || chosen) {
        *got = 0;
        return 1;
    }
    return Inner(stream)->Read(Inner(stream), dst, count, got);
}

// 32-bit and 64-bit seeks share one count. The chosen call fails whatever its origin; otherwise
// FailSeekFromEnd alone decides for seeks from the end, and FailSeek for the rest.
bool SeekFails(HostStream* stream, uint16_t origin)
{
    FaultStream* fault = AsFault(stream);
    if (++fault->Seeks == fault->FailSeekAt)
        return true;
    return origin == SeekFromEnd ? fault->FailSeekFromEnd : fault->FailSeek;
}

bool TellFails(HostStream* stream)
{
    FaultStream* fault = AsFault(stream);
    const bool chosen = ++fault->Tells == fault->FailTellAt;
    return chosen || fault->FailTell;
}

int32_t FaultSeek(HostStream* stream, uint16_t origin, uint32_t offset)
{
    return SeekFails(stream, origin) ? 1 : Inner(stream)->Seek(Inner(stream), origin, offset);
}

int32_t FaultSeek64(HostStream* stream, uint16_t origin, int64_t offset)
{
    return SeekFails(stream, origin) ? 1 : Inner(stream)->Seek64(Inner(stream), origin, offset);
}

int32_t FaultTell(HostStream* stream, uint32_t* position)
{
    // On failure the caller's position is left unwritten.
    return TellFails(stream) ? 1 : Inner(stream)->Tell(Inner(stream), position);
}

int32_t FaultTell64(HostStream* stream, int64_t* position)
{
    return TellFails(stream) ? 1 : Inner(stream)->Tell64(Inner(stream), position);
}

// Filled by position, so the order must follow HostStream's members.
constexpr HostStream FaultOps = {
    FaultClose, FaultRead, FaultReserved, FaultSeek, FaultTell, FaultQuery, FaultOpen,
    FaultSeek64, FaultTell64,
};

} // namespace

// Clears every switch and count, so faults must be set after this call. The tracing stream works
// through pointers to Ops and Calls, so the record must not be moved or copied afterwards.
void InitFaultStream(const uint8_t* data, uint64_t size, FaultStream* stream)
{
    stream->Ops = FaultOps;
    InitMemoryStream(data, size, &stream->Memory);
    stream->Calls.clear();
    InitTracingStream(&stream->Ops, VectorTraceSink(&stream->Calls), &stream->Logged);
    stream->FailRead = false;
    stream->FailTell = false;
    stream->FailSeek = false;
    stream->FailSeekFromEnd = false;
    stream->Reads = stream->Seeks = stream->Tells = 0;
    stream->FailReadAt = stream->FailSeekAt = stream->FailTellAt = 0;
}

HostStream* FaultStreamHost(FaultStream* stream) { return &stream->Logged.Ops; }

// An empty prefix matches every call; a call shorter than the prefix never matches.
std::vector<std::string> CallsStartingWith(const FaultStream& stream, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& call : stream.Calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

} // namespace pcxhost
