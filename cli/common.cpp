// What the subcommands share: messages, the progress line, loading the module, opening inputs.
#include "commands.h"

#include "host_stream.h"
#include "identify.h"

#include <cstdio>

namespace pcxhost {

namespace {

// Called with the lock held.
void WriteLine(Reporter* reporter, const std::string& line)
{
    if (reporter->Progress && !reporter->ProgressText.empty())
        std::fputs("\r\033[K", stderr);
    std::fputs((line + "\n").c_str(), stderr);
    if (reporter->Progress && !reporter->ProgressText.empty())
        std::fputs(reporter->ProgressText.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

void ReportFile(Reporter* reporter, const std::string& file, const std::string& reason)
{
    std::lock_guard<std::mutex> hold(reporter->Lock);
    WriteLine(reporter, "pcxhost: " + file + ": " + reason);
}

void ReportPage(Reporter* reporter, const std::string& file, int page, const std::string& reason)
{
    std::lock_guard<std::mutex> hold(reporter->Lock);
    WriteLine(reporter, "pcxhost: " + file + ": page " + std::to_string(page) + ": " + reason);
}

void ReportWarning(Reporter* reporter, const std::string& file, int page, const std::string& reason,
                   bool strict)
{
    std::lock_guard<std::mutex> hold(reporter->Lock);
    WriteLine(reporter, "pcxhost: " + file + ": page " + std::to_string(page) + ": " +
                            (strict ? "" : "warning: ") + reason);
}

void ShowProgress(Reporter* reporter, const std::string& text)
{
    std::lock_guard<std::mutex> hold(reporter->Lock);
    if (!reporter->Progress)
        return;
    reporter->ProgressText = text;
    std::fputs(("\r\033[K" + text).c_str(), stderr);
    std::fflush(stderr);
}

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

bool OpenInput(const std::string& path, const CommonOptions& options, FileStream* stream,
               Input* input)
{
    *input = Input{};
    input->Path = path;
    std::string error;
    if (!OpenFileStream(path, stream, &error)) {
        input->Error = "cannot open: " + error;
        return false;
    }
    if (!options.FileIdText.empty()) {
        input->FileId = ParseFileId(options.FileIdText);
        return true;
    }
    uint8_t head[IdentifyBytes] = {};
    const uint32_t got = ReadAt(&stream->Ops, 0, head, IdentifyBytes);
    input->FileId = IdentifyFormat(head, got);
    if (input->FileId == 0) {
        input->Error = got == 0 ? "empty file" : "not a PCX, DCX or Ami Pro Snapshot file";
        CloseFileStream(stream);
        return false;
    }
    return true;
}

} // namespace pcxhost
