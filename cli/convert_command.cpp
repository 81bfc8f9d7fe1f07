// pcxhost convert: pages to PNG files, one input to one name (OUTPUT-N.png for several pages),
// or many inputs into a directory with a pool of workers, each file its own session.
#include "commands.h"

#include "host_stream.h"
#include "output_file.h"
#include "png_writer.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#if defined(_WIN32)
#  include <io.h>
#  define PCXHOST_ISATTY(fd) _isatty(fd)
#else
#  include <unistd.h>
#  define PCXHOST_ISATTY(fd) isatty(fd)
#endif

namespace pcxhost {

namespace {

// One input on its way to PNG files.
struct ConvertJob {
    const CommonOptions* Options;
    Reporter* Messages;
    std::string InputPath;
    std::string OutputStem;         // the asked name without ".png"
    std::string OutputExtension;    // ".png" (or whatever the asked name ended with)
    int OnlyPage;                   // 0: every page
    const std::vector<FileIdentity>* Inputs;   // every input of the run: never written over
    int Written;                    // PNG files written
    bool Failed;
};

// An output name that is one of the inputs, however spelled (a link, another path to it).
bool IsAnInput(const ConvertJob& job, const std::string& name)
{
    const FileIdentity output = IdentityOf(name);
    for (const FileIdentity& input : *job.Inputs)
        if (SameFile(output, input))
            return true;
    return false;
}

std::string OutputNameFor(const ConvertJob& job, const Page& page)
{
    const bool single = job.OnlyPage != 0 || (page.Number == 1 && page.EndBreak != BreakSection);
    if (single)
        return job.OutputStem + job.OutputExtension;
    return job.OutputStem + "-" + std::to_string(page.Number) + job.OutputExtension;
}

void WritePage(Page& page, void* context)
{
    ConvertJob* job = static_cast<ConvertJob*>(context);
    if (job->OnlyPage != 0 && page.Number != job->OnlyPage) {
        // A page before the asked one matters only when the file ended there (its header
        // was refused, or the module ran away); the others are passed over.
        if (!page.Failure.empty() && page.EndBreak == 0) {
            ReportPage(job->Messages, job->InputPath, page.Number, page.Failure);
            job->Failed = true;
        }
        return;
    }
    if (!page.Failure.empty()) {
        ReportPage(job->Messages, job->InputPath, page.Number, page.Failure);
        job->Failed = true;
        return;
    }
    for (const std::string& warning : page.Warnings)
        ReportWarning(job->Messages, job->InputPath, page.Number, warning, job->Options->Strict);
    if (job->Options->Strict && !page.Warnings.empty()) {
        job->Failed = true;
        return;
    }
    const std::string name = OutputNameFor(*job, page);
    if (IsAnInput(*job, name)) {
        ReportPage(job->Messages, job->InputPath, page.Number,
                   name + ": is one of the inputs; not replaced, with --force or without");
        job->Failed = true;
        return;
    }
    std::string error;
    if (!WritePagePng(page, name, job->Options->Force, &error)) {
        ReportPage(job->Messages, job->InputPath, page.Number, name + ": " + error);
        job->Failed = true;
        return;
    }
    ++job->Written;
}

void SplitOutputName(const std::string& output, ConvertJob* job)
{
    const size_t dot = output.find_last_of('.');
    const size_t slash = output.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        job->OutputStem = output.substr(0, dot);
        job->OutputExtension = output.substr(dot);
    } else {
        job->OutputStem = output;
        job->OutputExtension = "";
    }
}

// The file name without its directory and its last extension.
std::string StemOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void RunJob(const LoadedModule& module, ConvertJob* job)
{
    FileStream stream;
    Input input;
    if (!OpenInput(job->InputPath, *job->Options, &stream, &input)) {
        ReportFile(job->Messages, job->InputPath, input.Error);
        job->Failed = true;
        return;
    }
    SessionOptions session = {};
    session.FileId = input.FileId;
    session.KeepRows = true;
    session.OnlyPage = job->OnlyPage;
    const SessionResult result = RunSession(module.Entries, &stream.Ops, session, WritePage, job);
    CloseFileStream(&stream);
    if (!result.Failure.empty()) {
        ReportFile(job->Messages, job->InputPath, result.Failure);
        job->Failed = true;
    }
    if (!result.Note.empty())
        ReportFile(job->Messages, job->InputPath, "warning: " + result.Note);
    if (job->OnlyPage != 0 && result.Pages < job->OnlyPage && !job->Failed) {
        ReportFile(job->Messages, job->InputPath,
                   "no page " + std::to_string(job->OnlyPage) + ": the file has " +
                       std::to_string(result.Pages) + (result.Pages == 1 ? " page" : " pages"));
        job->Failed = true;
    }
}

} // namespace

int RunConvertOne(const CommonOptions& options, const std::string& input, const std::string& output,
                  int page)
{
    LoadedModule module;
    if (!LoadModuleFor(options, &module))
        return ExitUsage;
    RemoveTemporariesOnInterrupt();
    const std::vector<FileIdentity> inputs = {IdentityOf(input)};
    Reporter reporter;
    reporter.Progress = false;
    ConvertJob job = {};
    job.Inputs = &inputs;
    job.Options = &options;
    job.Messages = &reporter;
    job.InputPath = input;
    job.OnlyPage = page;
    SplitOutputName(output, &job);
    RunJob(module, &job);
    UnloadModule(module);
    return job.Failed ? ExitFailed : ExitOk;
}

int RunConvertMany(const CommonOptions& options, const std::vector<std::string>& files,
                   const std::string& outputDir, int page, int jobs)
{
    namespace fs = std::filesystem;
    std::error_code made;
    fs::create_directories(fs::path(outputDir), made);
    if (made) {
        std::fprintf(stderr, "pcxhost: %s: cannot create the directory: %s\n", outputDir.c_str(),
                     made.message().c_str());
        return ExitFailed;
    }
    LoadedModule module;
    if (!LoadModuleFor(options, &module))
        return ExitUsage;
    RemoveTemporariesOnInterrupt();
    Reporter reporter;
    reporter.Progress = PCXHOST_ISATTY(2) != 0;
    std::vector<FileIdentity> inputs;
    for (const std::string& file : files)
        inputs.push_back(IdentityOf(file));

    // Every input gets its own name in the directory; a second input of the same stem fails
    // rather than overwrite the first one's pages.
    std::vector<ConvertJob> list(files.size());
    std::map<std::string, std::string> stems;
    for (size_t i = 0; i < files.size(); ++i) {
        ConvertJob& job = list[i];
        job.Options = &options;
        job.Messages = &reporter;
        job.InputPath = files[i];
        job.OnlyPage = page;
        job.Inputs = &inputs;
        const std::string stem = StemOf(files[i]);
        job.OutputStem = outputDir;
        if (outputDir.back() != '/' && outputDir.back() != '\\')
            job.OutputStem += '/';
        job.OutputStem += stem;
        job.OutputExtension = ".png";
        const auto [taken, fresh] = stems.emplace(stem, files[i]);
        if (!fresh) {
            ReportFile(&reporter, files[i], "its output name " + stem + ".png is taken by " +
                                                taken->second);
            job.Failed = true;
            job.InputPath.clear();      // not run
        }
    }

    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    auto work = [&] {
        for (size_t i = next++; i < list.size(); i = next++) {
            if (!list[i].InputPath.empty())
                RunJob(module, &list[i]);
            const size_t finished = ++done;
            ShowProgress(&reporter, "[" + std::to_string(finished) + "/" + std::to_string(list.size()) +
                                        "] " + files[i]);
        }
    };
    const int workers = jobs < int(list.size()) ? jobs : int(list.size());
    std::vector<std::thread> pool;
    for (int w = 1; w < workers; ++w)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    ShowProgress(&reporter, "");

    size_t failed = 0;
    int written = 0;
    for (const ConvertJob& job : list) {
        failed += job.Failed ? 1 : 0;
        written += job.Written;
    }
    std::printf("converted %zu of %zu files (%d PNG file%s written)", list.size() - failed,
                list.size(), written, written == 1 ? "" : "s");
    if (failed > 0)
        std::printf(", %zu failed", failed);
    std::printf("\n");
    UnloadModule(module);
    return failed > 0 ? ExitFailed : ExitOk;
}

} // namespace pcxhost
