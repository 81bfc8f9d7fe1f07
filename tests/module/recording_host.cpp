// The recording host's So routines, the module loaded once, and the Session's calling order.
#include "recording_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The second user value: a fixed tag, so a routine called with the wrong values shows it.
int User2Tag;

// Filled by LoadModule through Module() and read through ModuleLoadError(); a function-local
// static, so it exists before either uses it.
std::string& LoadError()
{
    static std::string error;
    return error;
}

// Recovers the host from the first user value and checks the second by address; the number in
// User2Tag plays no part. A mismatch goes straight into Trace, not through Record, so it shows
// even when Recording is false.
RecordingHost& HostOf(void* user1, void* user2, const char* routine)
{
    auto* host = static_cast<RecordingHost*>(user1);
    if (user2 != &User2Tag)
        host->Trace.push_back(std::string("wrong user values in ") + routine);
    return *host;
}

void Record(RecordingHost& host, std::string line)
{
    if (host.Recording)
        host.Trace.push_back(std::move(line));
}

uint16_t OnSoBreak(uint16_t kind, uint32_t zero, void* user1, void* user2)
{
    RecordingHost& host = HostOf(user1, user2, "SoBreak");
    ++host.Breaks;
    // Runs before Answers is looked at, so the hook can still queue the answer to this very break.
    if (host.OnBreak)
        host.OnBreak(kind);
    uint16_t answer = kind == BreakLine ? 0 : 1;
    // A scripted answer replaces the default and is used up, even if the limit below then
    // overrides it.
    if (!host.Answers.empty()) {
        answer = host.Answers.front();
        host.Answers.pop_front();
    }
    // The limit wins over the script. With a BreakLimit of 3, breaks 1 and 2 are answered as usual
    // and the third and later ones get 1.
    if (host.Breaks >= host.BreakLimit)
        answer = 1;
    std::string line = Break(kind, answer);
    // Added only for a nonzero argument, so such a line no longer equals the expected Break(kind,
    // answer).
    if (zero != 0)
        line += " (second argument " + std::to_string(zero) + ")";
    Record(host, line);
    return answer;
}

void OnSoSectionKind(uint32_t kind, uint32_t zero1, uint32_t zero2, void* user1, void* user2)
{
    Record(HostOf(user1, user2, "SoSectionKind"), "SoSectionKind " + std::to_string(kind) + " " +
                                                    std::to_string(zero1) + " " +
                                                    std::to_string(zero2));
}

void OnSoAbort(uint16_t one, void* user1, void* user2)
{
    Record(HostOf(user1, user2, "SoAbort"), "SoAbort " + std::to_string(one));
}

void OnSoBitmapHeader(const void* header52, void* user1, void* user2)
{
    RecordingHost& host = HostOf(user1, user2, "SoBitmapHeader");
    // The host keeps its own copy because OnSoScanLine works out the length of each later line
    // from it.
    std::memcpy(&host.Header, header52, sizeof(BitmapHeader));
    const BitmapHeader& h = host.Header;
    // Made by the same function the tests use for expected lines, so the two agree character for
    // character.
    std::string line = HeaderLine(h.ImageFlags, h.ImageWidth, h.ImageHeight, h.PixelBits);
    static const uint8_t zeros[12] = {};
    // Covers the fields that HeaderLine does not print. An image 4 wide with a SliceWidth of 3
    // gets the suffix and fails the comparison.
    if (h.StructSize != 52 || h.SliceWidth != h.ImageWidth || h.SliceRows != 1 ||
        h.SliceCount != 1 || h.Reserved1 != 0 || h.Reserved2 != 0 ||
        std::memcmp(h.Reserved3, zeros, sizeof zeros) != 0)
        line += " malformed";
    Record(host, line);
}

void OnSoPaletteBegin(void* user1, void* user2)
{
    RecordingHost& host = HostOf(user1, user2, "SoPaletteBegin");
    host.Palette.clear();
    Record(host, "SoPaletteBegin");
}

// The entry is kept in Palette even when Recording is false; only the trace line is left out.
void OnSoPaletteEntry(uint8_t red, uint8_t green, uint8_t blue, void* user1, void* user2)
{
    RecordingHost& host = HostOf(user1, user2, "SoPaletteEntry");
    host.Palette.push_back({red, green, blue});
    Record(host, "SoPaletteEntry " + std::to_string(red) + " " + std::to_string(green) + " " +
                     std::to_string(blue));
}

void OnSoPaletteEnd(void* user1, void* user2)
{
    Record(HostOf(user1, user2, "SoPaletteEnd"), "SoPaletteEnd");
}

void OnSoScanLine(const uint8_t* line, void* user1, void* user2)
{
    RecordingHost& host = HostOf(user1, user2, "SoScanLine");
    ++host.ScanLines;
    // Reading the whole announced line is what a host does; the sanitizer build faults here
    // when the module hands over less.
    Bytes bytes(line, line + AnnouncedBytes(host.Header));
    if (host.Recording) {
        // The text must be made first, since the move on the next line empties `bytes`.
        host.Trace.push_back(ScanLine(bytes));
        host.Lines.push_back(std::move(bytes));
    }
}

} // namespace

const pcxhost::LoadedModule* Module()
{
    static pcxhost::LoadedModule module;
    // Runs once per process and keeps its result, so after a failed load each call returns null
    // and the reason stays in LoadError().
    static const bool loaded = [] {
        const char* fromEnv = std::getenv("PCXFILTER_MODULE");
        const std::string path = fromEnv && *fromEnv ? fromEnv : pcxhost::DefaultModulePath();
        return pcxhost::LoadModule(path, module, LoadError());
    }();
    return loaded ? &module : nullptr;
}

const std::string& ModuleLoadError() { return LoadError(); }

// Computed in 64 bits, because width times bits can exceed 32. A width of 15 at 1 bit gives (15 +
// 7) / 8 = 2 bytes; the test for 0 or less keeps a negative width from becoming a huge size_t.
size_t AnnouncedBytes(const BitmapHeader& header)
{
    if (header.ImageWidth <= 0)
        return 0;
    return size_t((int64_t(header.ImageWidth) * header.PixelBits + 7) / 8);
}

// Each step needs the one before: the Proc, then the user values, the Local, the routines and last
// the open. An early return leaves a null pointer behind, which makes Ok() false.
Session::Session(Bytes file, uint16_t fileId, int32_t use32BitAnswer, RoutineSet routines)
    : Stream(std::move(file))
{
    Stream.Use32BitAnswer = use32BitAnswer;
    const pcxhost::LoadedModule* module = Module();
    if (module == nullptr)
        return;
    entries_ = &module->Entries;
    const pcxhost::ModuleEntries& e = *entries_;
    Proc = e.AllocProc();
    if (Proc == nullptr)
        return;
    // Every So routine casts the first value back to RecordingHost, so this must be &Host. The
    // module is given the addresses of members, so a Session must not move.
    e.SetUser(&Host, &User2Tag, Proc);
    e.LocalUp(Stream.Host(), &Local, Proc);
    if (Local == nullptr)
        return;
    if ((routines & WithoutSoBreak) == 0)
        e.SetSoRtn(SoBreakId, reinterpret_cast<SoRoutine>(&OnSoBreak), Proc);
    // The routines differ in signature and share one slot type, hence the casts; the parameter
    // lists must match what the module calls for each id.
    e.SetSoRtn(SoSectionKindId, reinterpret_cast<SoRoutine>(&OnSoSectionKind), Proc);
    e.SetSoRtn(SoAbortId, reinterpret_cast<SoRoutine>(&OnSoAbort), Proc);
    e.SetSoRtn(SoBitmapHeaderId, reinterpret_cast<SoRoutine>(&OnSoBitmapHeader), Proc);
    e.SetSoRtn(SoPaletteBeginId, reinterpret_cast<SoRoutine>(&OnSoPaletteBegin), Proc);
    e.SetSoRtn(SoPaletteEntryId, reinterpret_cast<SoRoutine>(&OnSoPaletteEntry), Proc);
    e.SetSoRtn(SoPaletteEndId, reinterpret_cast<SoRoutine>(&OnSoPaletteEnd), Proc);
    e.SetSoRtn(SoScanLineId, reinterpret_cast<SoRoutine>(&OnSoScanLine), Proc);
    // Ok() does not look at OpenStatus, so a test can examine a refused file. The value stays
    // 0xFFFF when this line is not reached.
    OpenStatus = e.StreamOpen(Local, fileId, nullptr, &Info, Proc);
}

// Undoes the constructor in reverse and only as far as it got. Proc is freed last because
// StreamClose still takes it.
Session::~Session()
{
    if (entries_ == nullptr || Proc == nullptr)
        return;
    if (Local != nullptr) {
        entries_->StreamClose(Local, Proc);
        HostStream* back = nullptr;
        entries_->LocalDown(Local, &back);
    }
    entries_->FreeProc(Proc);
}

// These calls use entries_ unchecked, so a test must see Ok() return true first.
uint16_t Session::Section() { return entries_->StreamSection(Local, Proc); }
uint16_t Session::Read() { return entries_->StreamRead(Local, Proc); }
uint16_t Session::Tell() { return entries_->StreamTell(Local, Proc); }
uint16_t Session::Seek() { return entries_->StreamSeek(Local, Proc); }

SaveData Session::GetData()
{
    // Zeroed first, so a field the module does not write reads as 0.
    SaveData data{};
    entries_->GetData(&data, Proc);
    return data;
}

void Session::SetData(const SaveData& data) { entries_->SetData(&data, Proc); }

std::string ScanLine(const Bytes& line)
{
    std::string text = "SoScanLine";
    // Room for a space, two hex digits and the terminating zero.
    char hex[4];
    for (uint8_t b : line) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
    }
    return text;
}

std::string Break(uint16_t kind, uint16_t answer)
{
    return "SoBreak " + std::to_string(kind) + " -> " + std::to_string(answer);
}

std::string HeaderLine(uint32_t flags, int32_t width, int32_t height, uint32_t bits)
{
    return "SoBitmapHeader flags " + std::to_string(flags) + " width " + std::to_string(width) +
           " height " + std::to_string(height) + " bits " + std::to_string(bits);
}

std::vector<std::string> SectionStart(uint32_t flags, int32_t width, int32_t height, uint32_t bits)
{
    return {"SoSectionKind 4 0 0", HeaderLine(flags, width, height, bits)};
}

// The texts repeat those of the OnSoPalette routines, so a change of format must be made in both
// places.
std::vector<std::string> PaletteLines(const std::vector<PaletteEntry>& entries)
{
    std::vector<std::string> lines{"SoPaletteBegin"};
    for (const PaletteEntry& e : entries)
        lines.push_back("SoPaletteEntry " + std::to_string(e.Red) + " " + std::to_string(e.Green) +
                        " " + std::to_string(e.Blue));
    lines.push_back("SoPaletteEnd");
    return lines;
}

std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An index at or past the end gives an empty list instead of an invalid iterator.
std::vector<std::string> TraceFrom(const RecordingHost& host, size_t from)
{
    if (from >= host.Trace.size())
        return {};
    return {host.Trace.begin() + long(from), host.Trace.end()};
}

// Three bytes an entry, red first: entry 1 is bytes 3, 4 and 5.
std::vector<PaletteEntry> EntriesOf(const Palette256& palette)
{
    std::vector<PaletteEntry> entries;
    for (size_t i = 0; i < 256; ++i)
        entries.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    return entries;
}
