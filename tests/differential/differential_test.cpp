// The fast paths against the plain ones: the module as shipped, and the same sources built with
// only the plain byte-at-a-time walks (PCXFILTER_PLAIN_PATHS) and without intrinsics
// (PCXFILTER_PORTABLE_PATHS), each decode every fixture and sample under the same host. Their
// whole traces must be equal: every So call with every byte of every line, every HostStream
// operation with its size and result, and the SaveData at every break, whatever the read
// buffer, the host's short reads, or where the host stops, saves and restores.
#include "fixtures.h"
#include "scoped_option.h"

#include "file_session.h"
#include "host_stream.h"
#include "identify.h"
#include "module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using pcxhost::LoadedModule;

// Loads one build of the module. A failed load is reported here with its path and reason, and the
// null that comes back stops the calling test at its own check. On success the object is never
// freed, because ExpectSameTraces keeps the pointer in a static and later tests use it again.
const LoadedModule* LoadFrom(const char* path)
{
    auto* module = new LoadedModule;   // kept for the whole run
    std::string error;
    if (!pcxhost::LoadModule(path, *module, error)) {
        ADD_FAILURE() << path << ": " << error;
        return nullptr;
    }
    return module;
}

// ---- the inputs --------------------------------------------------------------------------

struct Input {
    std::string Name;
    // The complete file as the stream will serve it; Run only reads it, so one Input serves each
    // module, host and walk in turn.
    Bytes File;
};

// Pixels with a bit of everything: literal stretches, runs of 2 to 300, values of 0xC0 and up.
std::vector<std::vector<uint32_t>> MixedPixels(int width, int height, uint32_t maxValue)
{
    std::vector<std::vector<uint32_t>> rows;
    // The seed is fixed, so equal arguments give equal pixels on each call and a failure can be
    // repeated.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        std::vector<uint32_t> row;
        while (int(row.size()) < width) {
            state = state * 1103515245u + 12345u;
            // With maxValue 0xFFFFFFFF the sum maxValue + 1 would wrap to 0 and the modulo would
            // divide by zero, so the whole state is taken instead. Otherwise the low eight bits,
            // the weakest of this kind of generator, are dropped first.
            const uint32_t value = maxValue == 0xFFFFFFFFu ? state : (state >> 8) % (maxValue + 1);
            // The top four bits, 0 to 15, modulo 4 choose a run about one time in four. Its length
            // comes from the top twelve bits: 0 to 4095 modulo 300, plus 1, gives 1 to 300. The
            // loop below cuts a run at the width, so each row has exactly width pixels.
            const int kind = int(state >> 28) % 4;
            const int repeat = kind == 0 ? 1 + int(state >> 20) % 300 : 1;
            for (int k = 0; k < repeat && int(row.size()) < width; ++k)
                row.push_back(value);
        }
        rows.push_back(row);
    }
    return rows;
}

// Every pair of bits and planes that reaches a conversion (and some that do not), at widths
// that end inside a byte, inside a 16-byte block and on one.
std::vector<Input> LayoutInputs()
{
    struct Layout { uint8_t bits, planes; };
    // Eighteen pairs at five widths make ninety inputs. A pair added here is picked up without
    // further change as long as bits times planes stays within 32, the size of a pixel value.
    const Layout layouts[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {3, 1}, {4, 1},
                              {8, 1}, {2, 3}, {2, 4}, {3, 2}, {4, 2}, {16, 1}, {8, 3}, {4, 4},
                              {8, 4}, {8, 2}};
    std::vector<Input> inputs;
    for (const Layout& layout : layouts)
        for (int width : {1, 13, 64, 203, 1500}) {
            const int height = width >= 1500 ? 6 : 4;
            // Xmax and Ymax are inclusive, hence the minus one: width 1 is stored as Xmax 0.
            PcxFields fields{.BitsPerPlane = layout.bits, .Xmax = int16_t(width - 1),
                             .Ymax = int16_t(height - 1), .NPlanes = layout.planes};
            const uint32_t bits = uint32_t(layout.bits) * layout.planes;
            // Shifting a 32-bit one by 32 is undefined, so 8 bits in 4 planes gets its all-ones
            // value directly. Smaller layouts use the shift: 3 bits in 2 planes is 6 bits, so the
            // highest value is 63.
            const uint32_t maxValue = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
            inputs.push_back({"bits " + std::to_string(layout.bits) + " planes " +
                                  std::to_string(layout.planes) + " width " +
                                  std::to_string(width),
                              PcxFromPixels(fields, MixedPixels(width, height, maxValue),
                                            layout.bits == 8 && layout.planes == 1
                                                ? std::optional(DistinctPalette256())
                                                : std::nullopt)});
        }
    return inputs;
}

// Stored forms the encoder never writes, and files that end early.
std::vector<Input> OddInputs()
{
    const PcxFields wide{.Xmax = 999, .Ymax = 2, .NPlanes = 3};
    const Bytes wideFile = PcxFromPixels(wide, MixedPixels(1000, 3, 0xFFFFFF));
    // 0xFF is a run code with count 63. Three lines of 3000 bytes make 9000, and 9000 / 63 + 9
    // gives 151 pairs. A line is no multiple of 63: 47 runs fill 2961 bytes and the 48th has only
    // 39 left to fill. Cutting at each line uses 144 runs, so the data does not run out first.
    Bytes runsPastEnd = PcxHeader(wide);            // runs of 63 cut at every line's end
    for (int k = 0; k < 3 * 3000 / 63 + 9; ++k)
        runsPastEnd.insert(runsPastEnd.end(), {0xFF, uint8_t(k)});
    Bytes zeroRuns = PcxHeader(PcxFields{.Xmax = 99, .Ymax = 1});
    // 0xC0 is a run code with count 0 and 0x77 is the value it repeats no times. Taking k modulo
    // 0xC0 keeps the third byte below the run codes, so it stays a literal: k = 191 gives 0xBF and
    // k = 192 starts again at 0.
    for (int k = 0; k < 400; ++k)
        zeroRuns.insert(zeroRuns.end(), {0xC0, 0x77, uint8_t(k % 0xC0)});
    std::vector<std::vector<uint32_t>> noise(3, std::vector<uint32_t>(1000));
    uint32_t state = 99;
    for (auto& row : noise)
        for (uint32_t& pixel : row)
            pixel = state = state * 1664525u + 1013904223u;   // a quarter of bytes 0xC0 or more
    // The cuts count from the end of the 128-byte PCX header, so 131 leaves three bytes of picture
    // data. For the short lines, 201 one-bit pixels need 26 bytes a plane but get 10, and 2000
    // pixels need 250 but get 150, which holds only the first 1200.
    std::vector<Input> inputs = {
        {"24-bit whole", wideFile},
        {"24-bit noise", PcxFromPixels(wide, noise)},
        {"24-bit cut two thirds in", Bytes(wideFile.begin(), wideFile.begin() + 128 +
                                                              (wideFile.size() - 128) * 2 / 3)},
        {"24-bit cut after a code", Bytes(wideFile.begin(), wideFile.begin() + 131)},
        {"runs past the line end", runsPastEnd},
        {"runs of count 0", zeroRuns},
        {"header only", PcxHeader(wide)},
        {"BytesPerLine short of the width",
         PcxFromPixels(PcxFields{.BitsPerPlane = 1, .Xmax = 200, .Ymax = 3, .NPlanes = 4,
                                 .BytesPerLine = 10},
                       MixedPixels(201, 4, 15))},
        {"1-bit BytesPerLine short of the width: the line's tail is never written",
         PcxFromPixels(PcxFields{.BitsPerPlane = 1, .Xmax = 1999, .Ymax = 3, .BytesPerLine = 150},
                       MixedPixels(2000, 4, 1))},
        {"BytesPerLine beyond the width",
         PcxFromPixels(PcxFields{.Xmax = 20, .Ymax = 3, .NPlanes = 3, .BytesPerLine = 301},
                       MixedPixels(21, 4, 0xFFFFFF))},
    };
    for (int width : {17, 700}) {
        AmiFields ami{.Width = int16_t(width), .Height = 5};
        std::vector<Bytes> lines;
        for (const auto& row : MixedPixels(width, 5, 255))
            lines.push_back(PlanarLine(ami, row));
        const Bytes file = AmiFile(ami, lines);
        inputs.push_back({"Ami Pro Snapshot width " + std::to_string(width), file});
        // Drops the last width + 3 bytes, 20 for width 17 and 703 for width 700, so that the file
        // ends before its data is complete.
        inputs.push_back({"Ami Pro Snapshot cut, width " + std::to_string(width),
                          Bytes(file.begin(), file.end() - width - 3)});
    }
    // A 24-bit page stands between two equal 1-bit pages, so that state left over from one page's
    // layout would show in the next.
    const PcxFields page{.BitsPerPlane = 1, .Xmax = 1727, .Ymax = 9};
    inputs.push_back({"DCX of three pages",
                      DcxFile({PcxFromPixels(page, MixedPixels(1728, 10, 1)), wideFile,
                               PcxFromPixels(page, MixedPixels(1728, 10, 1))})});
    return inputs;
}

std::vector<Input> SampleInputs()
{
    std::vector<Input> inputs;
    // The order of a directory listing is unspecified, which does no harm: each sample is compared
    // only with itself under another module. Subdirectories are not entered, and the extension
    // must match in lower case.
    for (const auto& entry : std::filesystem::directory_iterator(PCXFILTER_SAMPLES_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".pcx" && ext != ".dcx" && ext != ".ami")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({"samples/" + entry.path().filename().string(),
                          Bytes{std::istreambuf_iterator<char>(in), {}}});
    }
    return inputs;
}

// ---- the host ----------------------------------------------------------------------------

struct HostSetup {
    const char* Name;
    std::optional<uint32_t> BufferKiB;  // unset: the module's default
    uint32_t MaxReadBytes;              // 0: whole reads
    int32_t Use32Bit;
    bool Rgba;                          // DeliverRgbaOption set
};
// A buffer of 0 KiB is a setting of its own, not the same as unset, which is why the field is
// optional. The small buffers and short reads make codes and lines fall across refills at many
// different places.
const HostSetup HostSetups[] = {
    {"default buffer", std::nullopt, 0, 0, false},
    {"buffer of 0 KiB", 0, 0, 1, false},
    {"buffer of 1 KiB, RGBA", 1, 0, 0, true},
    {"1 KiB, reads of at most 7", 1, 7, 1, false},
    {"2 KiB, reads of 1", 2, 1, 0, false},
    {"5 KiB, reads of at most 100", 5, 100, 0, true},
};

// How the host goes through the file: straight to the end, stopping at every break (with
// VwStreamTell and VwGetData), or every few breaks saving, reading on and going back.
enum class Walk { Straight, StopEveryBreak, SaveAndRestore };

struct Recorder {
    // Takes the trace sink's lines as well as those of RecordLine and Note, so one sequence also
    // fixes the order of calls, rows and saved data relative to each other.
    std::vector<std::string> Lines;
    pcxhost::FileSession* Session;
};

// Whole lines, not the trace's first 16 bytes: a 64-bit FNV-1a of every byte.
bool RecordLine(void* context, uint32_t row, const uint8_t* line, size_t bytes)
{
    // The byte count goes into the text beside the hash, so a line of another length differs even
    // if the hashes should agree.
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ line[i]) * 1099511628211ull;
    static_cast<Recorder*>(context)->Lines.push_back(
        "line " + std::to_string(row) + " of " + std::to_string(bytes) + " bytes, hash " +
        std::to_string(hash));
    return true;
}

uint16_t StopAtEveryBreak(void*, uint16_t) { return 1; }

// Zero lets the module go on after a line; another kind of break stops it, so that in the straight
// walk one read normally covers a whole section.
uint16_t StopAtSectionEnd(void*, uint16_t kind) { return kind == BreakLine ? 0 : 1; }

void Note(Recorder* recorder, pcxhost::FileSession* session)
{
    // Tell comes before the data is fetched, the mirror of going back in Run, where the data is
    // set before the seek.
    pcxhost::SessionTell(session);
    recorder->Lines.push_back(pcxhost::SaveDataText(pcxhost::SessionGetData(session)));
}

// Decodes one file with one module and returns the whole trace. Nothing is judged here: refusals
// and early ends are just part of the trace, and ExpectSameTraces compares it with that of another
// module.
std::vector<std::string> Run(const LoadedModule& module, const Bytes& file, const HostSetup& host,
                             Walk walk)
{
    // Both options must be in place before the session opens, and these objects keep them so until
    // Run returns. An empty optional stands for the module's default.
    const ScopedOption buffer(ReadBufferOption, host.BufferKiB);
    const ScopedOption rgba(DeliverRgbaOption, host.Rgba ? std::optional<uint32_t>(1)
                                                         : std::nullopt);
    pcxhost::MemoryStream stream;
    pcxhost::InitMemoryStream(file.data(), file.size(), &stream);
    // Set after InitMemoryStream, which fills in the same struct and could otherwise overwrite
    // them.
    stream.MaxReadBytes = host.MaxReadBytes;
    stream.Use32Bit = host.Use32Bit;

    Recorder recorder;
    pcxhost::FileSession session{};
    recorder.Session = &session;
    const pcxhost::TraceSink sink = pcxhost::VectorTraceSink(&recorder.Lines);
    pcxhost::SessionSetup setup{};
    setup.FileId = pcxhost::IdentifyFormat(file.data(), uint32_t(file.size()));
    // Filled by position: the context handed to the callbacks, six callbacks left null, then the
    // one for lines and the one for breaks. A member added in between would shift them.
    setup.Consumer = {&recorder, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, RecordLine,
                      walk == Walk::Straight ? StopAtSectionEnd : StopAtEveryBreak};
    setup.Trace = &sink;
    std::string failure;
    // A file that the module refuses is no failure by itself. The loops are skipped, and the trace
    // up to the refusal must still equal the plain module's.
    if (pcxhost::OpenFileSession(module.Entries, &stream.Ops, setup, &session, &failure) &&
        session.OpenStatus == 0) {
        // At most a few thousand returns from VwStreamRead: every fixture ends well before.
        for (int section = 0; section < 8; ++section) {
            if (pcxhost::SessionSection(&session) != 0)
                break;
            // Breaks are counted from here, so the place of the save depends on the section alone
            // and not on what was read before it.
            const uint64_t breaksAtStart = session.Routines.Breaks;
            std::optional<SaveData> saved;
            int sinceSave = 0;
            bool restored = false;
            for (int read = 0; read < 3000; ++read) {
                pcxhost::SessionRead(&session);
                // Must be looked at before Note runs: Note appends to the same vector, which
                // changes its last line and may move the storage that this reference points into.
                const std::string& last = recorder.Lines.back();
                const bool sectionOver = last.find("BreakLine") == std::string::npos;
                if (walk != Walk::Straight)
                    Note(&recorder, &session);
                if (walk == Walk::SaveAndRestore && !sectionOver) {
                    // Saves at a break whose count in the section is 1, 4, 7 and so on, and goes
                    // back two breaks later: saved at 1, sinceSave is 1 at break 2 and 2 at break
                    // 3. It happens once a section, since restored bars another save. A section
                    // that ends by the second break after the save is not taken back.
                    if (!saved && !restored && (session.Routines.Breaks - breaksAtStart) % 3 == 1) {
                        saved = pcxhost::SessionGetData(&session);
                        sinceSave = 0;
                    } else if (saved && ++sinceSave == 2) {
                        // The data goes in first, so that the seek works from the restored state.
                        // Rows read again after this are recorded a second time, and must come out
                        // alike in each module.
                        pcxhost::SessionSetData(&session, *saved);
                        pcxhost::SessionSeek(&session);
                        saved.reset();
                        restored = true;
                    }
                }
                if (sectionOver)
                    break;
            }
            if (recorder.Lines.back().find("BreakSection") == std::string::npos)
                break;
        }
    }
    // Runs whether or not the session opened, and before the lines are copied out, so that
    // anything traced while closing is compared too.
    pcxhost::CloseFileSession(&session);
    return recorder.Lines;
}

// The first line where two traces part, with a little before it, for the failure message.
std::string FirstDifference(const std::vector<std::string>& plain,
                            const std::vector<std::string>& fast)
{
    size_t i = 0;
    while (i < plain.size() && i < fast.size() && plain[i] == fast[i])
        ++i;
    std::string text = "traces part at line " + std::to_string(i + 1) + "\n";
    for (size_t k = i >= 3 ? i - 3 : 0; k < i; ++k)
        text += "    " + plain[k] + "\n";
    text += "  plain: " + (i < plain.size() ? plain[i] : std::string("(end)")) + "\n";
    text += "  fast:  " + (i < fast.size() ? fast[i] : std::string("(end)")) + "\n";
    return text;
}

void ExpectSameTraces(const std::vector<Input>& inputs)
{
    // Loaded on the first call and shared by the tests that run later in the same process. A load
    // that failed stays null and is not tried again.
    static const LoadedModule* fast = LoadFrom(PCXFILTER_FAST_MODULE);
    static const LoadedModule* plain = LoadFrom(PCXFILTER_PLAIN_MODULE);
    static const LoadedModule* portable = LoadFrom(PCXFILTER_PORTABLE_MODULE);
    static const LoadedModule* baseline = LoadFrom(PCXFILTER_BASELINE_MODULE);
    ASSERT_TRUE(fast && plain && portable && baseline);
    for (const Input& input : inputs)
        for (const HostSetup& host : HostSetups)
            for (Walk walk : {Walk::Straight, Walk::StopEveryBreak, Walk::SaveAndRestore}) {
                SCOPED_TRACE(input.Name + ", " + host.Name + ", walk " +
                             std::to_string(int(walk)));
                const auto expected = Run(*plain, input.File, host, walk);
                // Keeps two nearly empty traces from passing as equal, as when the module does not
                // get as far as opening the file.
                ASSERT_GT(expected.size(), 3u);
                for (const LoadedModule* module : {fast, portable, baseline}) {
                    // Each input costs 6 hosts by 3 walks by 4 modules, 72 runs. FAIL returns from
                    // this function, so the first difference ends the test and later inputs are
                    // not tried.
                    const auto got = Run(*module, input.File, host, walk);
                    if (got != expected)
                        FAIL() << (module == fast       ? "fast: "
                                   : module == portable ? "portable: "
                                                        : "baseline: ")
                               << FirstDifference(expected, got);
                }
            }
}

TEST(FastPaths, EveryLayoutAsThePlainWalk) { ExpectSameTraces(LayoutInputs()); }
TEST(FastPaths, OddAndCutFilesAsThePlainWalk) { ExpectSameTraces(OddInputs()); }
TEST(FastPaths, SamplesAsThePlainWalk) { ExpectSameTraces(SampleInputs()); }

} // namespace
