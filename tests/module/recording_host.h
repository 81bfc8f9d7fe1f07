// The end-to-end harness: the built module loaded by path (PCXFILTER_MODULE, else the module
// beside the test program) and called only through its EntryTable; a recording host whose So
// routines append one text line per call; and a Session that opens one file the way a host does.
#pragma once

#include "fixtures.h"
#include "module_loader.h"
#include "scripted_stream.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The loaded module, loaded once per process; null when it cannot be loaded (the reason is in
// ModuleLoadError()).
const pcxhost::LoadedModule* Module();
const std::string& ModuleLoadError();

struct PaletteEntry {
    uint8_t Red, Green, Blue;
    bool operator==(const PaletteEntry&) const = default;
};

// The host's side of the So routines. Trace lines, as the tests compare them:
//   "SoSectionKind 4 0 0"
//   "SoBitmapHeader flags 8 width 4 height 2 bits 8"   (" malformed" appended when StructSize,
//                                                       the slice fields or the zeros are wrong)
//   "SoPaletteBegin", "SoPaletteEntry 255 0 255", "SoPaletteEnd", "SoAbort 1"
//   "SoScanLine 01 02 03"   (the bytes the last BitmapHeader announces for one line)
//   "SoBreak 8 -> 0"        (the kind, and the answer given)
struct RecordingHost {
    std::vector<std::string> Trace;
    std::vector<Bytes> Lines;               // every scan line, as announced
    std::vector<PaletteEntry> Palette;      // the entries since the last SoPaletteBegin
    BitmapHeader Header = {};               // the last one received
    int64_t Breaks = 0;
    int64_t ScanLines = 0;
    bool Recording = true;                  // false: count only (for very long reads)

    // Answers to the next breaks, in order; when empty, BreakLine gets 0 (go on) and
    // BreakSection and BreakEnd get 1 (stop).
    std::deque<uint16_t> Answers;
    std::function<void(uint16_t kind)> OnBreak;    // runs inside SoBreak, before it answers
    int64_t BreakLimit = 200000;            // then every answer is 1, so no test can hang
};

// How many bytes a line of the header announces: Width x PixelBits / 8 rounded up, 0 for a
// Width of 0 or less.
size_t AnnouncedBytes(const BitmapHeader& header);

enum RoutineSet : unsigned {
    AllRoutines = 0,
    WithoutSoBreak = 1,     // the SoBreak slot keeps the module's do-nothing routine
};

// One file open in the module: VwAllocProc, VwSetUser, VwLocalUp, the So routines,
// VwStreamOpen; closed in the documented order.
class Session {
public:
    Session(Bytes file, uint16_t fileId, int32_t use32BitAnswer = 1,
            RoutineSet routines = AllRoutines);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Ok() const { return entries_ != nullptr && Proc != nullptr && Local != nullptr; }

    uint16_t Section();
    uint16_t Read();
    uint16_t Tell();
    uint16_t Seek();
    SaveData GetData();
    void SetData(const SaveData& data);

    ScriptedStream Stream;
    RecordingHost Host;
    FilterProc* Proc = nullptr;
    LocalStream* Local = nullptr;
    FileInfo Info = {};
    uint16_t OpenStatus = 0xFFFF;

private:
    const pcxhost::ModuleEntries* entries_ = nullptr;
};

// Expected trace lines.
std::string ScanLine(const Bytes& line);
std::string Break(uint16_t kind, uint16_t answer);
std::string HeaderLine(uint32_t flags, int32_t width, int32_t height, uint32_t bits);
std::vector<std::string> SectionStart(uint32_t flags, int32_t width, int32_t height, uint32_t bits);
std::vector<std::string> PaletteLines(const std::vector<PaletteEntry>& entries);
std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts);
// The trace lines from index `from` on.
std::vector<std::string> TraceFrom(const RecordingHost& host, size_t from);
// Palette entries of a 768-byte palette in file order.
std::vector<PaletteEntry> EntriesOf(const Palette256& palette);
