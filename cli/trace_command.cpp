// pcxhost trace: every call the module makes into the host for one file, one line each on
// stdout (the format is trace.h's), and the page messages on stderr as the other commands give.
#include "commands.h"

#include "host_stream.h"
#include "pcxfilter/hostutil.h"

#include <cstdio>

namespace pcxhost {

namespace {

struct TraceRun {
    const CommonOptions* Options;
    Reporter* Messages;
    std::string Path;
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
    TraceRun run = {&options, &reporter, file, false};
    FileStream stream;
    Input input;
    if (!OpenInput(file, options, &stream, &input)) {
        ReportFile(&reporter, file, input.Error);
        UnloadModule(module);
        return ExitFailed;
    }
    const TraceSink sink = FileTraceSink(stdout);
    SessionOptions session = {};
    session.FileId = input.FileId;
    session.Trace = &sink;
    // The option store is process-wide; this process runs one session, so set it just for it.
    const uint32_t on = 1;
    if (rgba)
        UTSetGlobalOption(DeliverRgbaOption, &on, sizeof on);
    const SessionResult result = RunSession(module.Entries, &stream.Ops, session, ReportTracedPage, &run);
    if (rgba)
        UTSetGlobalOption(DeliverRgbaOption, nullptr, 0);
    CloseFileStream(&stream);
    std::fflush(stdout);
    if (!result.Failure.empty()) {
        ReportFile(&reporter, file, result.Failure);
        run.Failed = true;
    }
    UnloadModule(module);
    return run.Failed ? ExitFailed : ExitOk;
}

} // namespace pcxhost
