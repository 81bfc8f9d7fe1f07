// The module loaded once, the Session's consumer (whole lines, the palette, the scripted
// breaks) and the expected lines, all through the host library.
#include "module_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// One string shared by Module(), which passes it to LoadModule, and ModuleLoadError(), which hands
// it out; it is built on first use, whichever of the two runs first.
std::string& LoadError()
{
    static std::string error;
    return error;
}

// The cast holds only because the constructor stores `this` as the context of the consumer, the
// trace sink and the breaks. A Session must therefore keep its address, which is one reason not to
// copy it.
Session* Of(void* context) { return static_cast<Session*>(context); }

// Reading the whole announced line is what a host does; the sanitizer build faults here when
// the module hands over less.
bool KeepLine(void* context, uint32_t, const uint8_t* line, size_t bytes)
{
    // Copied before Recording is looked at, so a long read that keeps nothing still touches every
    // announced byte.
    Bytes whole(line, line + bytes);
    if (Of(context)->Recording)
        Of(context)->Lines.push_back(std::move(whole));
    return true;
}

void BeginPalette(void* context) { Of(context)->Palette.clear(); }

void KeepPaletteEntry(void* context, uint8_t red, uint8_t green, uint8_t blue)
{
    Of(context)->Palette.push_back({red, green, blue});
}

uint16_t AnswerBreak(void* context, uint16_t kind)
{
    return pcxhost::AnswerScripted(&Of(context)->Breaks, kind);
}

// ScriptedBreaks takes a function with a context, so this passes the break on to the test's
// std::function; calling an empty one would throw.
void CallOnBreak(void* context, uint16_t kind)
{
    if (Of(context)->OnBreak)
        Of(context)->OnBreak(kind);
}

void KeepSoLine(void* context, const std::string& line)
{
    // A line shorter than two characters compares unequal and is dropped. Indices into Trace count
    // So lines only.
    if (Of(context)->Recording && line.compare(0, 2, "So") == 0)
        Of(context)->Trace.push_back(line);
}

} // namespace

const pcxhost::LoadedModule* Module()
{
    static pcxhost::LoadedModule module;
    // The initializer runs once per process, even with several threads, and a failure is
    // remembered too: later calls return null without a second attempt.
    static const bool loaded = [] {
        const char* fromEnv = std::getenv("PCXFILTER_MODULE");
        // A variable set to an empty string counts as unset.
        const std::string path = fromEnv && *fromEnv ? fromEnv : pcxhost::DefaultModulePath();
        return pcxhost::LoadModule(path, module, LoadError());
    }();
    return loaded ? &module : nullptr;
}

const std::string& ModuleLoadError() { return LoadError(); }

Session::Session(Bytes file, uint16_t fileId, int32_t use32BitAnswer, uint32_t omittedRoutines)
    : Data(std::move(file))
{
    // The bytes are taken from Data because `file` has been moved from by now.
    pcxhost::InitFaultStream(Data.data(), Data.size(), &Stream);
    Stream.Memory.Use32Bit = use32BitAnswer;
    Breaks.OnBreak = CallOnBreak;
    Breaks.OnBreakContext = this;
    sink_ = {KeepSoLine, this};
    const pcxhost::LoadedModule* module = Module();
    if (module == nullptr)
        return;
    pcxhost::SessionSetup setup = {};
    setup.FileId = fileId;
    setup.Consumer.Context = this;
    setup.Consumer.PaletteBegin = BeginPalette;
    setup.Consumer.PaletteEntry = KeepPaletteEntry;
    setup.Consumer.ScanLine = KeepLine;
    setup.Consumer.Break = AnswerBreak;
    setup.Trace = &sink_;
    setup.OmittedRoutines = omittedRoutines;
    std::string failure;
    opened_ = pcxhost::OpenFileSession(module->Entries, pcxhost::FaultStreamHost(&Stream), setup,
                                       &File, &failure);
}

Session::~Session()
{
    if (Module() == nullptr)
        return;
    // EXPECT rather than ASSERT, which returns and cannot be used in a destructor; the session is
    // closed after a mismatch as well.
    EXPECT_EQ(File.Routines.WrongUser, 0u) << "So calls whose User2 was not the host's";
    pcxhost::CloseFileSession(&File);
}

std::string ScanLine(uint32_t row, const Bytes& line)
{
    return pcxhost::ScanLineTrace(row, line.data(), line.size());
}

std::string Break(uint16_t kind, uint16_t answer) { return pcxhost::BreakTrace(kind, 0, answer); }

// The header of a well-formed section: the slice fields repeat the image, the rest is zero.
std::string HeaderLine(uint32_t flags, int32_t width, int32_t height, uint32_t bits)
{
    BitmapHeader header = {};
    header.StructSize = 52;
    header.ImageFlags = flags;
    header.ImageWidth = width;
    header.ImageHeight = height;
    header.SliceWidth = width;
    header.SliceRows = 1;
    header.PixelBits = bits;
    header.SliceCount = 1;
    return pcxhost::BitmapHeaderTrace(header);
}

std::vector<std::string> SectionStart(uint32_t flags, int32_t width, int32_t height, uint32_t bits)
{
    return {pcxhost::SectionKindTrace(SectionBitmap, 0, 0), HeaderLine(flags, width, height, bits)};
}

// An empty list still gives the begin and end lines; 256 entries give 258 lines.
std::vector<std::string> PaletteLines(const std::vector<PaletteEntry>& entries)
{
    std::vector<std::string> lines{pcxhost::PaletteBeginTrace()};
    for (const PaletteEntry& e : entries)
        lines.push_back(pcxhost::PaletteEntryTrace(e.Red, e.Green, e.Blue));
    lines.push_back(pcxhost::PaletteEndTrace());
    return lines;
}

std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Tests take `from` as Trace.size() before a call; if the call added nothing, the two are equal
// and the result is empty.
std::vector<std::string> TraceFrom(const Session& session, size_t from)
{
    if (from >= session.Trace.size())
        return {};
    return {session.Trace.begin() + long(from), session.Trace.end()};
}

// Entry i comes from bytes 3i to 3i+2, so entry 255 reads bytes 765 to 767, the last of the 768.
std::vector<PaletteEntry> EntriesOf(const Palette256& palette)
{
    std::vector<PaletteEntry> entries;
    for (size_t i = 0; i < 256; ++i)
        entries.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    return entries;
}
