// The So routines the host registers, their table, and the scripted break policy. Each routine
// checks the user values, hands its event to the consumer and then writes its trace line, so a
// line can say what the consumer did (the break answer, a line not read).
#include "host_routines.h"

#include <cstring>

namespace pcxhost {

namespace {

// Finds the host's record and counts a call whose User2 is not the host's.
HostRoutines* Enter(void* user1, void* user2)
{
    // User1 is used without a check: it must be the HostRoutines given to SetUser before the
    // module calls any routine.
    HostRoutines* routines = static_cast<HostRoutines*>(user1);
    // A mismatch is only counted; the event still reaches the consumer.
    if (user2 != routines->User2)
        ++routines->WrongUser;
    return routines;
}

bool Tracing(const HostRoutines* routines) { return routines->Trace != nullptr; }

// Callers test Tracing first, as Trace is dereferenced here without a check.
void Emit(const HostRoutines* routines, const void* user2, std::string line)
{
    if (user2 != routines->User2)
        line += " [User2 is not the host's]";
    routines->Trace->Write(routines->Trace->Context, line);
}

// The two zero arguments go to the trace alone; the consumer sees just the kind.
void OnSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    if (r->Consumer.SectionKind != nullptr)
        r->Consumer.SectionKind(r->Consumer.Context, kind);
    if (Tracing(r))
        Emit(r, user2, SectionKindTrace(kind, zero1, zero2));
}

void OnBitmapHeader(const void* bitmapHeader52, void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    std::memcpy(&r->Header, bitmapHeader52, sizeof r->Header);    // the module's, valid now only
    // Row numbering starts again with each header, while ScanLines runs on through the session.
    r->Row = 0;
    if (r->Consumer.BitmapHeader != nullptr)
        r->Consumer.BitmapHeader(r->Consumer.Context, r->Header);
    if (Tracing(r))
        Emit(r, user2, BitmapHeaderTrace(r->Header));
}

// The palette routines keep no state: a consumer that cares about the number of entries, or their
// order between begin and end, has to track it itself.
void OnPaletteBegin(void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    if (r->Consumer.PaletteBegin != nullptr)
        r->Consumer.PaletteBegin(r->Consumer.Context);
    if (Tracing(r))
        Emit(r, user2, PaletteBeginTrace());
}

void OnPaletteEntry(uint8_t red, uint8_t green, uint8_t blue, void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    if (r->Consumer.PaletteEntry != nullptr)
        r->Consumer.PaletteEntry(r->Consumer.Context, red, green, blue);
    if (Tracing(r))
        Emit(r, user2, PaletteEntryTrace(red, green, blue));
}

void OnPaletteEnd(void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    if (r->Consumer.PaletteEnd != nullptr)
        r->Consumer.PaletteEnd(r->Consumer.Context);
    if (Tracing(r))
        Emit(r, user2, PaletteEndTrace());
}

// Passes the event on and changes nothing in the record; the argument appears only in the trace.
void OnAbort(uint16_t one, void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    if (r->Consumer.Abort != nullptr)
        r->Consumer.Abort(r->Consumer.Context);
    if (Tracing(r))
        Emit(r, user2, AbortTrace(one));
}

void OnScanLine(const uint8_t* line, void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    // Raised before use, so the first line after a header is row 1.
    const uint32_t row = ++r->Row;
    ++r->ScanLines;
    // The module passes no length, so it comes from the last header stored in the record. A host
    // that moves to another section must have the matching Header here, or the consumer is told
    // the wrong size.
    const size_t bytes = size_t(AnnouncedBytes(r->Header));
    const bool read = r->Consumer.ScanLine == nullptr ||
                      r->Consumer.ScanLine(r->Consumer.Context, row, line, bytes);
    if (Tracing(r))
        Emit(r, user2, read ? ScanLineTrace(row, line, bytes) : UnreadScanLineTrace(row));
}

uint16_t OnBreak(uint16_t kind, uint32_t zero, void* user1, void* user2)
{
    HostRoutines* r = Enter(user1, user2);
    ++r->Breaks;
    // Asked once and kept, so the trace shows the very answer the module gets.
    const uint16_t answer = r->Consumer.Break != nullptr ? r->Consumer.Break(r->Consumer.Context, kind) : 1;
    if (Tracing(r))
        Emit(r, user2, BreakTrace(kind, zero, answer));
    return answer;
}

// Each table row names Fn explicitly, so the compiler checks the handler against that signature
// before the cast erases it.
template <typename Fn>
SoRoutine AsRoutine(Fn fn)
{
    return reinterpret_cast<SoRoutine>(fn);
}

// One row per routine the module calls, in id order.
struct RoutineRow {
    int16_t Id;
    SoRoutine Routine;
};
// RegisterHostRoutines walks this table, so a new routine needs a row here, with an id below 32 to
// fit RoutineBit.
const RoutineRow HostRoutineRows[] = {
    {SoBreakId, AsRoutine<SoBreakFn>(OnBreak)},
    {SoSectionKindId, AsRoutine<SoSectionKindFn>(OnSectionKind)},
    {SoAbortId, AsRoutine<SoAbortFn>(OnAbort)},
    {SoBitmapHeaderId, AsRoutine<SoBitmapHeaderFn>(OnBitmapHeader)},
    {SoPaletteBeginId, AsRoutine<SoPaletteBeginFn>(OnPaletteBegin)},
    {SoPaletteEntryId, AsRoutine<SoPaletteEntryFn>(OnPaletteEntry)},
    {SoPaletteEndId, AsRoutine<SoPaletteEndFn>(OnPaletteEnd)},
    {SoScanLineId, AsRoutine<SoScanLineFn>(OnScanLine)},
};

} // namespace

// routines serves only for the trace line; the handlers find their record through User1, set by
// SetUser.
void RegisterHostRoutines(const ModuleEntries& module, FilterProc* proc, uint32_t omitted,
                          HostRoutines* routines)
{
    std::string ids;
    for (const RoutineRow& row : HostRoutineRows) {
        if ((omitted & RoutineBit(row.Id)) != 0)
            continue;
        module.SetSoRtn(row.Id, row.Routine, proc);
        ids += (ids.empty() ? "" : ", ") + std::to_string(row.Id);
    }
    if (routines->Trace != nullptr)
        routines->Trace->Write(routines->Trace->Context,
                               ids.empty() ? "> VwSetSoRtn for no ids" : "> VwSetSoRtn for ids " + ids);
}

// Rounds up to whole bytes without row padding: 10 pixels of 1 bit give (10 + 7) / 8 = 2. The
// product is taken in 64 bits, so a large width does not wrap.
uint64_t AnnouncedBytes(const BitmapHeader& header)
{
    // A negative width would turn into a huge unsigned one below.
    if (header.ImageWidth <= 0)
        return 0;
    return (uint64_t(uint32_t(header.ImageWidth)) * header.PixelBits + 7) / 8;
}

uint16_t AnswerScripted(ScriptedBreaks* script, uint16_t kind)
{
    // Counted before the limit test: with MaxBreaks 3, breaks 1 and 2 follow the script and the
    // third gets 1.
    ++script->Breaks;
    // Runs before Answers is looked at, so the callback can still queue the answer to this very
    // break.
    if (script->OnBreak != nullptr)
        script->OnBreak(script->OnBreakContext, kind);
    uint16_t answer = kind == BreakLine ? 0 : 1;
    if (!script->Answers.empty()) {
        answer = script->Answers.front();
        // Used up even when the limit below overrides it.
        script->Answers.pop_front();
    }
    const uint64_t maxBreaks = script->MaxBreaks != 0 ? script->MaxBreaks : DefaultMaxBreaks;
    return script->Breaks >= maxBreaks ? uint16_t(1) : answer;
}

} // namespace pcxhost
