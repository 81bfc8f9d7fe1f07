// pcxhost trace: every call the module makes into the host for one file, one line each on
// stdout (the format is trace.h's), and the page messages on stderr as the other commands give.
#include "commands.h"

#include "host_stream.h"
#include "identify.h"

#include <algorithm>
#include <cstdio>

namespace pcxhost {

namespace {

// Context that RunTrace hands to RunSession as an untyped pointer and ReportTracedPage casts back.
// Options and Messages are borrowed from RunTrace, so a TraceRun must not outlive that call.
struct TraceRun {
    const CommonOptions* Options;
    Reporter* Messages;
    std::string Path;
    // Sticky: set by a failed page, a strict warning or a failed session, and not cleared between
    // pages.
    bool Failed;
};

void ReportTracedPage(Page& page, void* context)
{
    TraceRun* run = static_cast<TraceRun*>(context);
    if (!page.Failure.empty()) {
        ReportPage(run->Messages, run->Path, page.Number, page.Failure);
        run->Failed = true;
    }
    for (const std::string& warning : page.Warnings)
        ReportWarning(run->Messages, run->Path, page.Number, warning, run->Options->Strict);
    // Under Strict a warning alone fails the run: a page with an empty Failure and one warning
    // still ends in ExitFailed.
    run->Failed = run->Failed || (run->Options->Strict && !page.Warnings.empty());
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
    TraceRun run = {&options, &reporter, name, false};
    // A stream that cannot seek is traced from memory: the same calls, over its bytes.
    InputSource source;
    std::string error;
    if (!PrepareInput(file, StreamInputLimit, &source, &error)) {
        ReportFile(&reporter, name, error);
        UnloadModule(module);
        return ExitFailed;
    }
    // Both streams live at function scope because host points into one of them until RunSession
    // returns.
    FileStream stream = {};
    MemoryStream memory = {};
    Input input = {};
    HostStream* host = &stream.Ops;
    if (source.InMemory) {
        InitMemoryStream(source.Bytes.data(), source.Bytes.size(), &memory);
        host = &memory.Ops;
        // A file id given in the options wins over identification. The size is capped at
        // IdentifyBytes before it is narrowed to 32 bits, so a large input cannot wrap.
        input.FileId = !options.FileIdText.empty()
                           ? ParseFileId(options.FileIdText)
                           : IdentifyFormat(source.Bytes.data(),
                                            uint32_t(std::min<size_t>(source.Bytes.size(), IdentifyBytes)));
        // A nonzero id clears the error even when there are no bytes, so empty input with a given
        // id still reaches the session.
        input.Error = input.FileId != 0 ? "" : source.Bytes.empty() ? "empty file"
                                                                     : "not a PCX, DCX or Ami Pro Snapshot file";
    } else {
        OpenInput(file, options, &stream, &input);
    }
    if (!input.Error.empty()) {
        ReportFile(&reporter, name, input.Error);
        UnloadModule(module);
        return ExitFailed;
    }
    const TraceSink sink = FileTraceSink(stdout);
    SessionOptions session = {};
    session.FileId = input.FileId;
    session.Trace = &sink;
    session.DeliverRgba = rgba;
    const SessionResult result = RunSession(module.Entries, host, session, ReportTracedPage, &run);
    // The memory stream reads from source.Bytes, which source releases itself; the file stream
    // needs an explicit close.
    if (!source.InMemory)
        CloseFileStream(&stream);
    // Pushes out buffered trace lines before a session failure is reported.
    std::fflush(stdout);
    if (!result.Failure.empty()) {
        ReportFile(&reporter, name, result.Failure);
        run.Failed = true;
    }
    UnloadModule(module);
    return run.Failed ? ExitFailed : ExitOk;
}

} // namespace pcxhost
