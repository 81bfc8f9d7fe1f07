// pcxhost trace: every call the module makes into the host for one file, one line each on
// stdout (the format is trace.h's), and the page messages on stderr as the other commands give.
#include "commands.h"

#include "host_stream.h"
#include "identify.h"
#include "module_loader.h"
#include "page_reader.h"

#include <cstdio>

namespace pcxhost {

namespace {

struct TraceRun {
    const CommonOptions* Options;
    PageMessages Pages;
    // Sticky: set by a failed page, a strict warning or a failed session, and not cleared between
    // pages.
    bool Failed;
};

void ReportTracedPage(Page& page, void* context)
{
    TraceRun* run = static_cast<TraceRun*>(context);
    if (!page.Failure.empty()) {
        ReportPageInRun(&run->Pages, page.Number, page.Failure);
        run->Failed = true;
    }
    for (const std::string& warning : page.Warnings)
        ReportWarningInRun(&run->Pages, page.Number, warning, run->Options->Strict);
    run->Failed = run->Failed || (run->Options->Strict && !page.Warnings.empty());
}

// Loads the module named by the options; false after reporting why.
bool LoadModuleFor(const CommonOptions& options, LoadedModule* module)
{
    const std::string path = options.ModulePath.empty() ? DefaultModulePath() : options.ModulePath;
    std::string error;
    if (!LoadModule(path, *module, error)) {
        std::fprintf(stderr, "pcxhost: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The input's stream: the file itself, or its bytes where it was read into memory (a stream
// that cannot seek is traced from memory: the same calls, over its bytes).
struct TracedInput {
    FileStream File;
    MemoryStream Memory;
    HostStream* Stream;
    uint16_t FileId;
};

void CloseTraced(TracedInput* input)
{
    if (input->Stream == &input->File.Ops)
        CloseFileStream(&input->File);
}

// Opens the input and picks its file id: the override, or by content. False with the reason;
// nothing is left open then.
bool OpenTraced(const InputSource& source, const CommonOptions& options, TracedInput* input,
                std::string* error)
{
    if (source.InMemory) {
        InitMemoryStream(source.Bytes.data(), source.Bytes.size(), &input->Memory);
        input->Stream = &input->Memory.Ops;
    } else if (OpenFileStream(source.Path, &input->File, error)) {
        input->Stream = &input->File.Ops;
    } else {
        *error = "cannot open: " + *error;
        return false;
    }
    if (!options.FileIdText.empty()) {
        input->FileId = ParseFileId(options.FileIdText);
        return true;
    }
    if (IdentifyStream(input->Stream, &input->FileId, error) == Identified::Yes)
        return true;
    CloseTraced(input);
    return false;
}

// The pages the trace may go through before one that convert's limits refuse (--max-pixels,
// --max-expansion): past it the module would deliver every line the page claims, millions of
// trace lines from a few bytes. UINT32_MAX when the library refuses none; *refused (from 1) and
// *reason name the page that stops it.
uint32_t PagesWithinLimits(const InputSource& source, const CommonOptions& options, int* refused,
                           std::string* reason)
{
    const LibraryInput input = OpenLibraryInput(source, options);
    if (input.Reader == nullptr)
        return UINT32_MAX;          // the trace itself shows why
    uint32_t within = UINT32_MAX;
    for (uint32_t page = 0; page < pcxread_page_count(input.Reader); ++page)
        if (pcxread_check_page(input.Reader, page) == PCXREAD_ERR_LIMIT) {
            within = page;
            *refused = int(page) + 1;
            *reason = CommandReason(pcxread_message(input.Reader));
            break;
        }
    pcxread_close(input.Reader);
    return within;
}

} // namespace

int RunTrace(const CommonOptions& options, const std::string& file, bool rgba)
{
    LoadedModule module;
    if (!LoadModuleFor(options, &module))
        return ExitUsage;
    Reporter reporter;
    reporter.Progress = false;
    reporter.Quiet = options.Quiet;
    const std::string name = IsStandardStream(file) ? "standard input" : file;
    TraceRun run = {&options, PageMessagesOf(&reporter, name), false};
    InputSource source;
    std::string error;
    if (!PrepareInput(file, StreamInputLimit, &source, &error)) {
        ReportFile(&reporter, name, error);
        UnloadModule(module);
        return ExitFailed;
    }
    TracedInput input = {};
    if (!OpenTraced(source, options, &input, &error)) {
        ReportFile(&reporter, name, error);
        UnloadModule(module);
        return ExitFailed;
    }
    int refused = 0;
    std::string limit;
    const uint32_t within = PagesWithinLimits(source, options, &refused, &limit);
    const TraceSink sink = FileTraceSink(stdout);
    SessionOptions session = {};
    session.FileId = input.FileId;
    session.Trace = &sink;
    session.DeliverRgba = rgba;
    session.Limits.MaxPages = within;
    SessionResult result = {};
    if (within > 0)
        result = RunSession(module.Entries, input.Stream, session, ReportTracedPage, &run);
    CloseTraced(&input);
    EndPageRun(&run.Pages);
    if (refused != 0) {
        ReportPage(&reporter, name, refused, limit + "; the trace stops before it");
        run.Failed = true;
    }
    if (!result.Failure.empty()) {
        ReportFile(&reporter, name, result.Failure);
        run.Failed = true;
    }
    UnloadModule(module);
    return run.Failed ? ExitFailed : ExitOk;
}

} // namespace pcxhost
