// A HostStream for tests, fuzz targets and fault injection: a MemoryStream behind switches that
// fail operations on request, wrapped in a TracingStream whose lines, in the trace format of
// `pcxhost trace`, are kept in Calls, so refills, seeks and tells are asserted from the log.
#pragma once

#include "host_stream.h"
#include "trace.h"

#include <string>
#include <vector>

namespace pcxhost {

// Short reads (Memory.MaxReadBytes), the answer to QueryUse32Bit (Memory.Use32Bit), data placed
// beyond 2^31 (Memory.DataStart) and the position (Memory.Position, which a test may move
// between calls, as another party would) are the MemoryStream's. A FaultStream stays where it
// is once initialised: Logged points at Ops and at Calls.
struct FaultStream {
    HostStream Ops;             // first: the switches, then Memory; unlogged
    MemoryStream Memory;
    TracingStream Logged;       // over Ops: what the module is handed (FaultStreamHost)
    std::vector<std::string> Calls;     // one line per operation, e.g. "HostRead(2048) = 0, got 40"
    bool FailRead;              // Read returns 1 and delivers nothing
    bool FailTell;              // Tell and Tell64 return 1 and store nothing
    bool FailSeek;              // Seek and Seek64 from the start return 1 and do not move
    bool FailSeekFromEnd;       // Seek and Seek64 from the end return 1 and do not move
    // One failure at a chosen call: operations are counted from InitFaultStream (a seek of
    // either width and origin counts as a seek, Tell and Tell64 as tells), and the call whose
    // number equals Fail...At fails as the switches above make it fail. 0: none.
    uint32_t Reads, Seeks, Tells;
    uint32_t FailReadAt, FailSeekAt, FailTellAt;
};

// Over size bytes at data, which the caller keeps alive; every switch off, 64-bit positions.
void InitFaultStream(const uint8_t* data, uint64_t size, FaultStream* stream);

// The logged operations, for the module.
HostStream* FaultStreamHost(FaultStream* stream);

// The lines of Calls that start with prefix (e.g. "HostRead(", "HostSeek(SeekFromEnd").
std::vector<std::string> CallsStartingWith(const FaultStream& stream, const std::string& prefix);

} // namespace pcxhost
