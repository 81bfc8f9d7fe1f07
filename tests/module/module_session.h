// The end-to-end tests' use of the host library: the built module, loaded once by path
// (PCXFILTER_MODULE, else the module beside the test program), and a Session that opens one
// file on a FaultStream through the host's FileSession, with a consumer that keeps every scan
// line whole and a scripted break policy. Expected trace lines come from trace.h.
#pragma once

#include "fault_stream.h"
#include "file_session.h"
#include "fixtures.h"
#include "module_loader.h"
#include "page.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The loaded module, loaded once per process; null when it cannot be loaded (the reason is in
// ModuleLoadError()).
const pcxhost::LoadedModule* Module();
const std::string& ModuleLoadError();

using pcxhost::PaletteEntry;
namespace pcxhost {
inline bool operator==(const PaletteEntry& a, const PaletteEntry& b)
{
    return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}
} // namespace pcxhost

// A host that leaves SoBreak to the module's do-nothing routine.
constexpr uint32_t WithoutSoBreak = pcxhost::RoutineBit(SoBreakId);

// One file open in the module until the Session ends. File.Routines holds what the So routines
// know (the last BitmapHeader, the counts of calls); Breaks answers SoBreak.
class Session {
public:
    Session(Bytes file, uint16_t fileId, int32_t use32BitAnswer = 1, uint32_t omittedRoutines = 0);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Ok() const { return opened_; }

    uint16_t Section() { return pcxhost::SessionSection(&File); }
    uint16_t Read() { return pcxhost::SessionRead(&File); }
    uint16_t Tell() { return pcxhost::SessionTell(&File); }
    uint16_t Seek() { return pcxhost::SessionSeek(&File); }
    SaveData GetData() { return pcxhost::SessionGetData(&File); }
    void SetData(const SaveData& data) { pcxhost::SessionSetData(&File, data); }
    const BitmapHeader& Header() const { return File.Routines.Header; }

    std::vector<std::string> Trace;     // the So lines of the session's trace
    std::vector<Bytes> Lines;           // every scan line, whole as its header announces
    std::vector<PaletteEntry> Palette;  // the entries since the last SoPaletteBegin
    bool Recording = true;              // false: no lines kept (for very long reads)
    pcxhost::ScriptedBreaks Breaks = {};
    std::function<void(uint16_t kind)> OnBreak;    // runs inside SoBreak, before it answers

    Bytes Data;
    pcxhost::FaultStream Stream;
    pcxhost::FileSession File = {};

private:
    pcxhost::TraceSink sink_ = {};
    bool opened_ = false;
};

// Expected trace lines.
std::string ScanLine(uint32_t row, const Bytes& line);
std::string Break(uint16_t kind, uint16_t answer);
std::string HeaderLine(uint32_t flags, int32_t width, int32_t height, uint32_t bits);
std::vector<std::string> SectionStart(uint32_t flags, int32_t width, int32_t height, uint32_t bits);
std::vector<std::string> PaletteLines(const std::vector<PaletteEntry>& entries);
std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts);
// The So lines of the trace from index `from` on.
std::vector<std::string> TraceFrom(const Session& session, size_t from);
// Palette entries of a 768-byte palette in file order.
std::vector<PaletteEntry> EntriesOf(const Palette256& palette);
