// The LocalStream's slow paths: building it over the host's stream (VwLocalUp), the refill
// that checks and restores the host's position before it reads, tell and reposition.
#include "input/local_stream.h"
#include "interface/so_routines.h"
#include "platform/heap.h"
#include "pcxfilter/hostutil.h"

uint32_t BufferSizeFromOption(int32_t optionStatus, uint32_t sizeKiB)
{
    if (optionStatus != 0)
        sizeKiB = DefaultBufferKiB;
    const uint32_t bytes = sizeKiB * 1024u;     // 32-bit: only the low 22 bits of KiB count
    // Remaining must count the whole buffer as a signed 32-bit number.
    if (bytes > uint32_t(INT32_MAX))
        return DefaultBufferKiB * 1024u;
    return bytes;
}

namespace {

// The option's first little-endian uint32_t (a shorter value reads as zero-extended), and the
// store's status: 0 when the option is set.
int32_t ReadOptionWord(uint32_t option, uint32_t* value)
{
    uint8_t area[16] = {};
    uint32_t areaBytes = sizeof area;
    const int32_t status = UTGetGlobalOption(option, area, &areaBytes);
    *value = uint32_t(area[0]) | uint32_t(area[1]) << 8 | uint32_t(area[2]) << 16 |
             uint32_t(area[3]) << 24;
    return status;
}

} // namespace

extern "C" PCXFILTER_API void VwLocalUp(HostStream* host, LocalStream** out, FilterProc* proc)
{
    uint32_t sizeKiB = 0;
    const int32_t status = ReadOptionWord(ReadBufferOption, &sizeKiB);
    const uint32_t bufferSize = BufferSizeFromOption(status, sizeKiB);
    uint32_t rgba = 0;
    const bool deliverRgba = ReadOptionWord(DeliverRgbaOption, &rgba) == 0 && rgba != 0;

    auto* stream = static_cast<LocalStream*>(AllocateZeroed(sizeof(LocalStream)));
    if (stream != nullptr) {
        stream->Self = stream;
        stream->Buffer = static_cast<uint8_t*>(AllocateZeroed(size_t(bufferSize) + BufferSlack));
        if (stream->Buffer == nullptr) {
            ReleaseBlock(stream);
            stream = nullptr;
        }
    }
    if (stream != nullptr) {
        stream->Host = host;
        stream->BufferSize = bufferSize;
        stream->Base = 0;
        stream->Filled = 0;
        stream->Remaining = 0;
        stream->DeliverRgba = deliverRgba ? 1 : 0;
    }
    *out = stream;
    ResetRoutineSlots(proc);        // whether or not the stream could be built
}

extern "C" PCXFILTER_API void VwLocalDown(LocalStream* local, HostStream** out)
{
    if (local == nullptr) {         // as after a failed VwLocalUp: nothing to release
        *out = nullptr;
        return;
    }
    HostStream* host = local->Host;
    ReleaseBlock(local->Buffer);
    ReleaseBlock(local->Self);
    *out = host;
}

int16_t LocalRefill(LocalStream* stream)
{
    HostStream* host = stream->Host;
    const int32_t use32Bit = host->Query(host, QueryUse32Bit, 0);
    stream->Base += stream->Filled;     // the previous fill now lies behind the buffer

    // Bring the host to Base only if it was moved; statuses are ignored, and a tell that
    // stores nothing reads as position 0.
    if (use32Bit != 0) {
        uint32_t position = 0;
        host->Tell(host, &position);
        if (position != uint32_t(stream->Base))
            host->Seek(host, SeekFromStart, uint32_t(stream->Base));
    } else {
        int64_t position = 0;
        host->Tell64(host, &position);
        if (position != stream->Base)
            host->Seek64(host, SeekFromStart, stream->Base);
    }

    uint32_t got = 0;
    if (host->Read(host, stream->Buffer, stream->BufferSize, &got) != 0)
        got = 0;                        // a failed read counts as an empty one
    if (got > stream->BufferSize)       // a host that claims more than it was asked for
        got = stream->BufferSize;
    stream->Filled = got;
    if (got == 0) {
        stream->Remaining = -1;
        return -1;
    }
    stream->Remaining = int32_t(got - 1);
    stream->Cursor = stream->Buffer + 1;
    return stream->Buffer[0];
}

uint32_t LocalTell(const LocalStream* stream)
{
    return uint32_t(stream->Base + int64_t(stream->Filled) - stream->Remaining);
}

uint16_t LocalReposition(LocalStream* stream, uint32_t position)
{
    const int64_t target = position;
    const int64_t end = stream->Base + int64_t(stream->Filled);
    if (target >= stream->Base && target < end) {
        stream->Remaining = int32_t(end - target);
        stream->Cursor = stream->Buffer + (target - stream->Base);
        return StatusOk;
    }
    stream->Filled = 0;
    stream->Remaining = 0;
    HostStream* host = stream->Host;
    const int32_t status = host->Seek(host, SeekFromStart, position);
    stream->Base = target;              // whatever the seek answered; the refill checks again
    return status == 0 ? uint16_t(StatusOk) : uint16_t(StatusFailed);
}
