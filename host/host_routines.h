// The host's So routines: the one place that registers the routines the module calls, writes
// their trace lines (trace.h) and hands each event to the session's consumer, whose break policy
// answers SoBreak. The session driver's (page_reader.h) is one consumer; tests and fuzz
// targets bring their own. Knows nothing of pages, files or PNG.
#pragma once

#include "module_loader.h"
#include "trace.h"

#include <cstdint>
#include <deque>

namespace pcxhost {

// What one consumer does with the module's output; Context is passed first to each routine.
// A null routine leaves its event to the trace alone.
struct SoConsumer {
    void* Context;
    void (*SectionKind)(void* context, uint32_t kind);
    void (*BitmapHeader)(void* context, const BitmapHeader& header);
    void (*PaletteBegin)(void* context);
    void (*PaletteEntry)(void* context, uint8_t red, uint8_t green, uint8_t blue);
    void (*PaletteEnd)(void* context);
    void (*Abort)(void* context);
    // The row-th line since the section's BitmapHeader (from 1), bytes long as that header
    // announces. Returns whether the host read it: the trace shows the bytes only of a line read.
    // Null: the line counts as read.
    bool (*ScanLine)(void* context, uint32_t row, const uint8_t* line, size_t bytes);
    // The answer to a break: nonzero makes VwStreamRead return. Null: 1 to every break, so a
    // consumer without a policy cannot keep the module reading.
    uint16_t (*Break)(void* context, uint16_t kind);
};

// What the So routines know of the session. The FilterProc's User1 points here.
struct HostRoutines {
    SoConsumer Consumer;
    const TraceSink* Trace;     // null: no lines
    const void* User2;          // the second user value the host gave; calls with another are
                                // counted in WrongUser and marked in the trace
    // The last SoBitmapHeader: how long a line is. VwStreamSeek may reload another section's
    // header without a word to the host, so a host that restores a saved position puts back the
    // header of that position's section here.
    BitmapHeader Header;
    uint32_t Row;               // SoScanLine calls since that header: the next line is Row + 1
    uint64_t ScanLines;         // calls in the whole session
    uint64_t Breaks;
    uint64_t WrongUser;
};

// A set of So routines by id: RoutineBit(SoBreakId) | ...
constexpr uint32_t RoutineBit(int16_t id) { return uint32_t(1) << id; }
static_assert(SoScanLineId < 32 && SoBitmapHeaderId < 32);

// Registers the host's routine for every id the module calls except those in omitted (whose
// slots keep the module's do-nothing routine), and writes "> VwSetSoRtn for ids ..." to the
// trace. Call after VwLocalUp, which resets the slots.
void RegisterHostRoutines(const ModuleEntries& module, FilterProc* proc, uint32_t omitted,
                          HostRoutines* routines);

// Bytes of a line as the header announces it: ceil(ImageWidth x PixelBits / 8), 0 for a width
// of 0 or less.
uint64_t AnnouncedBytes(const BitmapHeader& header);

// A break policy from a script, for tests and fuzz targets: Answers are given in order; once
// they run out BreakLine gets 0 (go on) and every other kind 1 (stop). From the MaxBreaks-th
// break on every answer is 1, so no session can hang. OnBreak, when set, runs before the answer.
constexpr uint64_t DefaultMaxBreaks = 200000;
struct ScriptedBreaks {
    std::deque<uint16_t> Answers;
    uint64_t MaxBreaks;         // 0: DefaultMaxBreaks
    uint64_t Breaks;            // answered so far
    void (*OnBreak)(void* context, uint16_t kind);
    void* OnBreakContext;
};

uint16_t AnswerScripted(ScriptedBreaks* script, uint16_t kind);

} // namespace pcxhost
