// The scripted HostStream: plain memory behind the nine operations, and the call log.
#include "scripted_stream.h"

#include <cstring>
#include <type_traits>
#include <utility>

// Plays the host side of a stream from a byte vector. The constructor fills a table of nine static
// functions; each recovers its object from the table's address through Of and appends one line to
// Calls. Reads, seeks and tells of both widths share the one Position, and the switches are looked
// at on each call, so a test may change them midway. The assertion keeps HostStream fit to be the
// first member of Link, which the cast in Of depends on.
static_assert(std::is_standard_layout_v<HostStream>);

ScriptedStream::ScriptedStream(std::vector<uint8_t> data) : Data(std::move(data))
{
    // Positional, so it must follow HostStream's member order. DoClose, DoReserved and DoOpen
    // share a signature: swapping them would compile and only log the wrong name.
    link_.Ops = HostStream{&DoClose, &DoRead, &DoReserved, &DoSeek, &DoTell,
                           &DoQuery, &DoOpen, &DoSeek64, &DoTell64};
    // A copied Link would still lead to the original object; the deleted copy operations rule that
    // out.
    link_.Self = this;
}

std::vector<std::string> ScriptedStream::CallsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& call : Calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

ScriptedStream& ScriptedStream::Of(HostStream* stream)
{
    // Valid only for the pointer Host() returns: Ops is Link's first member, so both have the same
    // address.
    return *reinterpret_cast<Link*>(stream)->Self;
}

int32_t ScriptedStream::DoClose(HostStream* stream)
{
    Of(stream).Calls.push_back("Close");
    return 0;
}

int32_t ScriptedStream::DoReserved(HostStream* stream)
{
    Of(stream).Calls.push_back("Reserved");
    return 0;
}

int32_t ScriptedStream::DoOpen(HostStream* stream)
{
    Of(stream).Calls.push_back("Open");
    return 0;
}

int32_t ScriptedStream::DoRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    ScriptedStream& s = Of(stream);
    // Built before Position moves, so the line names where the read began.
    const std::string call = "Read " + std::to_string(count) + " at " + std::to_string(s.Position);
    if (s.FailRead) {
        s.Calls.push_back(call + " -> failed");
        return 1;
    }
    // Position may lie past the end: at 10 with Size() 4 the difference is -6, and the read
    // succeeds with 0 bytes.
    int64_t available = s.Size() - s.Position;
    if (available < 0)
        available = 0;
    uint32_t n = count;
    if (s.MaxReadBytes != 0 && n > s.MaxReadBytes)
        n = s.MaxReadBytes;
    if (int64_t(n) > available)
        n = uint32_t(available);
    auto* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t at = s.Position + i;
        // With DataStart 4 and Position 2, a read of 3 gives 0, 0, Data[0].
        out[i] = at < s.DataStart ? 0 : s.Data[size_t(at - s.DataStart)];
    }
    s.Position += n;
    *got = n;
    s.Calls.push_back(call + " -> " + std::to_string(n));
    return 0;
}

int32_t ScriptedStream::DoSeek(HostStream* stream, uint16_t origin, uint32_t offset)
{
    ScriptedStream& s = Of(stream);
    const std::string call = "Seek " + std::to_string(origin) + " " + std::to_string(offset);
    bool fail = origin == SeekFromEnd ? s.FailSeekFromEnd : s.FailSeek;
    if (origin != SeekFromStart && origin != SeekFromEnd)
        fail = true;
    // From the end, the offset is taken as signed: 0xFFFFFFFC is -4, so a Size() of 100 gives 96.
    // From the start it stays unsigned, so 0x80000000 is 2^31. The log shows the unsigned form for
    // both.
    if (!fail)
        s.Position = origin == SeekFromEnd ? s.Size() + int64_t(int32_t(offset)) : int64_t(offset);
    s.Calls.push_back(call + (fail ? " -> 1" : " -> 0"));
    return fail ? 1 : 0;
}

int32_t ScriptedStream::DoTell(HostStream* stream, uint32_t* position)
{
    ScriptedStream& s = Of(stream);
    if (s.FailTell) {
        s.Calls.push_back("Tell -> failed");
        return 1;
    }
    *position = uint32_t(s.Position);
    // Logs the low 32 bits that were stored: a Position of 2^32 + 5 shows as 5.
    s.Calls.push_back("Tell -> " + std::to_string(*position));
    return 0;
}

int32_t ScriptedStream::DoQuery(HostStream* stream, int32_t code, int32_t argument)
{
    ScriptedStream& s = Of(stream);
    const int32_t answer = code == QueryUse32Bit ? s.Use32BitAnswer : 0;
    s.Calls.push_back("Query " + std::to_string(code) + " " + std::to_string(argument) + " -> " +
                      std::to_string(answer));
    return answer;
}

int32_t ScriptedStream::DoSeek64(HostStream* stream, uint16_t origin, int64_t offset)
{
    ScriptedStream& s = Of(stream);
    const std::string call = "Seek64 " + std::to_string(origin) + " " + std::to_string(offset);
    // SeekFromEnd is refused here whatever FailSeekFromEnd says.
    const bool fail = origin != SeekFromStart || s.FailSeek;
    if (!fail)
        s.Position = offset;
    s.Calls.push_back(call + (fail ? " -> 1" : " -> 0"));
    return fail ? 1 : 0;
}

int32_t ScriptedStream::DoTell64(HostStream* stream, int64_t* position)
{
    ScriptedStream& s = Of(stream);
    if (s.FailTell) {
        s.Calls.push_back("Tell64 -> failed");
        return 1;
    }
    *position = s.Position;
    s.Calls.push_back("Tell64 -> " + std::to_string(*position));
    return 0;
}
