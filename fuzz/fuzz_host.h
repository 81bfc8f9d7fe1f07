// What the fuzz targets share: the module linked in (with the heap's failure seam), a reader of
// the fuzzer's control bytes, a consumer of the So routines that checks what the module hands
// over and touches every byte of every line, and the invariants whose breach aborts the run.
#pragma once

#include "fault_stream.h"
#include "file_session.h"

#include <cstddef>
#include <cstdint>

namespace fuzzhost {

// The module's entry points, filled once from the linked-in VwGetRtns.
const pcxhost::ModuleEntries& LinkedModule();

// abort() with a line on stderr: how a target reports a broken invariant to the fuzzer.
[[noreturn]] void Broken(const char* what);
inline void Check(bool holds, const char* what)
{
    if (!holds)
        Broken(what);
}

// Takes control bytes from the front of an input; past its end every byte reads 0.
struct ByteReader {
    const uint8_t* Data;
    size_t Size;
    size_t Used;
};
uint8_t TakeByte(ByteReader* reader);
uint16_t TakeWord(ByteReader* reader);
const uint8_t* Rest(const ByteReader* reader, size_t* size);

// The read-buffer option for a selector: absent, 0 KiB, 1 KiB, 2 KiB, 4 MiB, 2^22 KiB (wraps
// to no bytes), 2^21 KiB (too large: the default), by selector % 7.
void SetBufferOption(uint8_t selector);
// Option 112: 8 bits in 4 planes delivered as RGBA, or the module's own 32-bit announcement.
void SetRgbaOption(bool rgba);

// The checking consumer. Lines are read only while Trusted: after a restore that made the
// module load another section silently, the host does not know that section's header.
struct Checker {
    pcxhost::ScriptedBreaks Breaks;     // answers, bounded by MaxBreaks
    uint32_t AnswerBits;                // answer to the nth break: bit n % 32, once Answers ran out
    bool UseBits;
    bool Trusted;                       // lines may be read as long as the last header says
    bool InPalette;
    uint32_t PaletteEntries;
    uint64_t Sum;                       // of every byte read, so nothing is optimised away
};
pcxhost::SoConsumer CheckingConsumer(Checker* checker);

// The statuses the entry points may give; anything else aborts.
void CheckStepStatus(uint16_t status, bool sectionCall);

// Heap blocks the module holds: the seam's count (tests of leaks at close).
int64_t ModuleBlocksHeld();
void FailModuleAllocation(int64_t nth);     // 0: none

} // namespace fuzzhost
