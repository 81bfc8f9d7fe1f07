// ScriptedStream: a HostStream over bytes in memory that records every operation the module
// calls, one text line each, and fails or shortens operations on request. Refills, seeks and
// tells are then asserted from the log instead of being assumed.
#pragma once

#include "pcxfilter/pcxfilter.h"

#include <cstdint>
#include <string>
#include <vector>

class ScriptedStream {
public:
    explicit ScriptedStream(std::vector<uint8_t> data = {});
    ScriptedStream(const ScriptedStream&) = delete;
    ScriptedStream& operator=(const ScriptedStream&) = delete;

    // What the module is given: the nine operations, first in a standard-layout record.
    HostStream* Host() { return &link_.Ops; }

    // The stream's bytes occupy positions DataStart .. DataStart + Data.size() - 1; positions
    // below DataStart read as zero bytes, so a test can place data beyond 2^31 cheaply.
    std::vector<uint8_t> Data;
    int64_t DataStart = 0;
    int64_t Position = 0;           // where the host stands; a test may move it between calls

    int32_t Use32BitAnswer = 1;     // the answer to QueryUse32Bit: nonzero 32-bit, 0 64-bit
    uint32_t MaxReadBytes = 0;      // 0: deliver all that is asked; else at most this per read
    bool FailRead = false;          // Read returns 1 and delivers nothing
    bool FailTell = false;          // Tell and Tell64 return 1 and store nothing
    bool FailSeek = false;          // Seek and Seek64 from the start return 1 and do not move
    bool FailSeekFromEnd = false;   // Seek with SeekFromEnd returns 1 and does not move

    // One line per call, e.g. "Query 24 0 -> 1", "Tell -> 5", "Seek 0 128 -> 0",
    // "Read 2048 at 0 -> 100", "Tell64 -> 0", "Seek64 0 0 -> 0", and "Close", "Reserved",
    // "Open" for the three the module must never call.
    std::vector<std::string> Calls;

    int64_t Size() const { return DataStart + int64_t(Data.size()); }
    // The lines of Calls that start with prefix (e.g. "Read ", "Seek 2 ").
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

private:
    struct Link {
        HostStream Ops;
        ScriptedStream* Self;
    };
    Link link_;

    static ScriptedStream& Of(HostStream* stream);
    static int32_t DoClose(HostStream* stream);
    static int32_t DoRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got);
    static int32_t DoReserved(HostStream* stream);
    static int32_t DoSeek(HostStream* stream, uint16_t origin, uint32_t offset);
    static int32_t DoTell(HostStream* stream, uint32_t* position);
    static int32_t DoQuery(HostStream* stream, int32_t code, int32_t argument);
    static int32_t DoOpen(HostStream* stream);
    static int32_t DoSeek64(HostStream* stream, uint16_t origin, int64_t offset);
    static int32_t DoTell64(HostStream* stream, int64_t* position);
};
