// pcxhost convert: pages to PNG or netpbm files, one input to one name (OUTPUT-N.EXT for several
// pages) or to standard output, or many inputs into a directory with a pool of workers, each file
// its own reader. Rows go from the library into the writer one at a time; no page is held whole.
#include "commands.h"

#include "convert_document.h"
#include "output_file.h"
#include "output_format.h"
#include "page_png.h"
#include "pnm_encoder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>


namespace pcxhost {

namespace {

// One input on its way to image files.
struct ConvertJob {
    const CommonOptions* Options;
    Reporter* Messages;
    std::string InputPath;
    std::string InputName;          // as messages name it ("standard input" for -)
    std::string OutputStem;         // the asked name without its extension; "-": standard output
    std::string OutputExtension;    // ".png", ".ppm", ... (or whatever the asked name ended with)
    OutputFormat Format;
    int OnlyPage;                   // 0: the pages of Options->Pages
    uint32_t Selected;              // pages taken from the input
    bool RowProgress;               // a long page shows its rows on the terminal
    PngSettings Png;
    const std::vector<FileIdentity>* Inputs;   // every input of the run: never written over
    int Written;                    // files written
    bool Failed;
    bool OutputFailed;              // an output could not be made: the later pages are not tried
    bool ModuleFailed;              // the library could not load the module: a usage error
};

bool ToStandardOutput(const ConvertJob& job) { return job.OutputStem == StandardOutputPath; }

// An output name that is one of the inputs, however spelled (a link, another path to it).
constexpr const char* InputAsOutput = ": is one of the inputs; not replaced, with --force or without";

bool IsAnInput(const ConvertJob& job, const std::string& name)
{
    if (name == StandardOutputPath)
        return false;
    const FileIdentity output = IdentityOf(name);
    for (const FileIdentity& input : *job.Inputs)
        if (SameFile(output, input))
            return true;
    return false;
}

std::string OutputNameFor(const ConvertJob& job, int number, uint32_t pages)
{
    if (ToStandardOutput(job))
        return StandardOutputPath;      // the pages follow one another there
    if (job.OnlyPage != 0 || pages == 1 || job.Selected == 1)
        return job.OutputStem + job.OutputExtension;
    return job.OutputStem + "-" + std::to_string(number) + job.OutputExtension;
}

std::string OutputNameInMessages(const std::string& name)
{
    return name == StandardOutputPath ? "standard output" : name;
}

// Shows how far a page has come, once it has taken long enough to be worth watching.
struct RowMeter {
    Reporter* Messages;
    std::string Label;              // "IN: page N"
    uint32_t Rows;
    uint32_t Done;
    std::chrono::steady_clock::time_point Start;
    bool Shown;
};

void CountRow(RowMeter* meter)
{
    if (meter == nullptr || ++meter->Done % 64 != 0)
        return;
    const auto elapsed = std::chrono::steady_clock::now() - meter->Start;
    if (elapsed < std::chrono::milliseconds(500))
        return;
    ShowProgress(meter->Messages, meter->Label + ": row " + std::to_string(meter->Done) + " of " +
                                      std::to_string(meter->Rows));
    meter->Shown = true;
}

void EndMeter(RowMeter* meter)
{
    if (meter != nullptr && meter->Shown)
        ShowProgress(meter->Messages, "");
}

// One page on its way from the library into a PNG stream.
struct PageRows {
    const PngPage* Shape;
    PagePng* Png;                   // null in the pass that only looks for the highest index
    std::string Error;
    RowMeter* Meter;                // null: no progress shown
};

bool TakeRow(void* context, const uint8_t* row)
{
    PageRows* rows = static_cast<PageRows*>(context);
    if (rows->Png == nullptr)
        return true;
    CountRow(rows->Meter);
    return WritePagePngRow(rows->Png, row, &rows->Error);
}

// One page on its way from the library into a netpbm file.
struct PnmRows {
    const PnmImage* Image;
    std::FILE* Out;
    std::string Error;
    RowMeter* Meter;
};

int TakePnmRow(void* context, uint32_t, const uint8_t* row, size_t)
{
    PnmRows* rows = static_cast<PnmRows*>(context);
    CountRow(rows->Meter);
    return WritePnmRow(rows->Out, *rows->Image, row, &rows->Error) ? 0 : 1;
}

void FailPage(ConvertJob* job, int number, const std::string& reason)
{
    ReportPage(job->Messages, job->InputName, number, reason);
    job->Failed = true;
}

// An output that cannot be made: said once for the file, whose later pages would only fail the
// same way.
void FailOutput(ConvertJob* job, const std::string& name, const std::string& reason)
{
    ReportFile(job->Messages, job->InputName, OutputNameInMessages(name) + ": " + reason);
    job->Failed = true;
    job->OutputFailed = true;
}

// A finished output that cannot take its name (it exists, without --force): that page alone.
// Standard output fails here only when writing failed, which the later pages would meet too.
void FailCommit(ConvertJob* job, int number, const std::string& name, const std::string& reason)
{
    if (name == StandardOutputPath)
        return FailOutput(job, name, reason);
    FailPage(job, number, name + ": " + reason);
}

void ReportWritten(ConvertJob* job, int number, const std::string& name, const pcxread_page_info& info,
                   const char* format)
{
    ++job->Written;
    if (job->Options->Verbose)
        ReportPage(job->Messages, job->InputName, number,
                   "wrote " + OutputNameInMessages(name) + " (" + std::to_string(info.width) + " x " +
                       std::to_string(info.height) + ", " + format + ")");
}

// Warnings of a decoded page; true when they fail it (--strict).
bool WarningsFail(ConvertJob* job, int number, const std::vector<std::string>& warnings)
{
    for (const std::string& warning : warnings)
        ReportWarning(job->Messages, job->InputName, number, warning, job->Options->Strict);
    if (job->Options->Strict && !warnings.empty()) {
        job->Failed = true;
        return true;
    }
    return false;
}

// The library's reason for a page without rows in form, found by asking for them before any
// file is made. False when the page does have rows.
bool PageWithoutRows(pcxread* reader, uint32_t index, const pcxread_page_info& info,
                     pcxread_form form, std::string* reason)
{
    if (pcxread_row_bytes(&info, form) != 0)
        return false;
    pcxread_report report;
    pcxread_init_report(&report);
    pcxread_status status;
    PngPage none = {};
    PageRows rows = {&none, nullptr, "", nullptr};
    return !VisitRows(reader, index, TakeRow, &rows, &report, &status, reason);
}

// Page index of the reader into its netpbm file, in the member and pixels its kind suggests.
void ConvertPagePnm(ConvertJob* job, pcxread* reader, uint32_t index, const pcxread_page_info& info,
                    RowMeter* meter)
{
    const int number = int(index) + 1;
    PnmChoice choice;
    std::string reason;
    if (!ChoosePnm(job->Format, info, &choice, &reason))
        return FailPage(job, number, reason);
    if (PageWithoutRows(reader, index, info, choice.Form, &reason))
        return FailPage(job, number, reason);

    const std::string name = OutputNameFor(*job, number, pcxread_page_count(reader));
    if (IsAnInput(*job, name))
        return FailPage(job, number, name + InputAsOutput);
    OutputFile output;
    std::string error;
    if (!BeginOutput(name, &output, &error))
        return FailOutput(job, name, error);
    PnmRows rows = {&choice.Image, output.File, "", meter};
    pcxread_report report;
    pcxread_init_report(&report);
    if (!BeginPnm(output.File, choice.Image, &error)) {
        AbandonOutput(&output);
        return FailOutput(job, name, error);
    }
    const pcxread_status status = pcxread_decode_rows(reader, index, choice.Form, TakePnmRow, &rows, &report);
    EndMeter(meter);
    if (status != PCXREAD_OK) {
        AbandonOutput(&output);
        if (status == PCXREAD_ERR_STOPPED)
            return FailOutput(job, name, rows.Error);
        return FailPage(job, number, CommandReason(pcxread_message(reader)));
    }
    std::vector<std::string> warnings = DecodeWarnings(report);
    if (choice.DropsAlpha)
        warnings.push_back("alpha dropped: " + std::string(OutputFormatName(job->Format)) +
                           " has none (PAM keeps it)");
    if (WarningsFail(job, number, warnings)) {
        AbandonOutput(&output);
        return;
    }
    if (!CommitOutput(&output, job->Options->Force, &error))
        return FailCommit(job, number, name, error);
    const char* member[] = {"PBM", "PGM", "PPM", "PAM"};
    ReportWritten(job, number, name, info, member[int(choice.Image.Format)]);
}

// Page index of the reader into its output file; the file appears only when the page is good.
void ConvertPage(ConvertJob* job, pcxread* reader, uint32_t index)
{
    const int number = int(index) + 1;
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    if (pcxread_get_page_info(reader, index, &info) != PCXREAD_OK)
        return FailPage(job, number, CommandReason(pcxread_message(reader)));
    RowMeter meter = {job->Messages, job->InputName + ": page " + std::to_string(number), info.height,
                      0, std::chrono::steady_clock::now(), false};
    RowMeter* shown = job->RowProgress ? &meter : nullptr;
    if (job->Format != OutputFormat::Png)
        return ConvertPagePnm(job, reader, index, info, shown);
    PngPage shape = PngPageOf(info);
    PageRows rows = {&shape, nullptr, "", shown};
    pcxread_report report;
    pcxread_init_report(&report);
    pcxread_status status;
    std::string reason;
    // A page without rows fails here, with the library's reason, before any file is made; a
    // short palette is written out to the highest index this pass finds.
    if (pcxread_row_bytes(&info, PCXREAD_FORM_NATIVE) == 0 || NeedsHighestIndex(shape)) {
        if (!VisitRows(reader, index, TakeRow, &rows, &report, &status, &reason))
            return FailPage(job, number, reason);
        shape.HighestIndex = report.highest_index;
    }

    const std::string name = OutputNameFor(*job, number, pcxread_page_count(reader));
    if (IsAnInput(*job, name))
        return FailPage(job, number, name + InputAsOutput);
    std::string error;
    std::vector<PngRgb> colors;
    PngImage image;
    if (!ChoosePngLayout(shape, &colors, &image, &error))
        return FailPage(job, number, error);
    rows.Png = BeginPagePng(shape, name, job->Png, &error);
    if (rows.Png == nullptr)
        return FailOutput(job, name, error);
    const bool decoded = VisitRows(reader, index, TakeRow, &rows, &report, &status, &reason);
    EndMeter(shown);
    if (!decoded) {
        AbandonPagePng(rows.Png);
        if (status == PCXREAD_ERR_STOPPED)
            return FailOutput(job, name, rows.Error);
        return FailPage(job, number, reason);
    }
    const std::vector<std::string> warnings = WrittenPageWarnings(shape.Kind, shape.PaletteEntries, report);
    if (WarningsFail(job, number, warnings)) {
        AbandonPagePng(rows.Png);
        return;
    }
    if (!FinishPagePng(rows.Png, job->Options->Force, &error))
        return FailCommit(job, number, name, error);
    ReportWritten(job, number, name, info, "PNG");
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

// Every selected page into the one TIFF or PDF file the job names.
void ConvertToDocument(ConvertJob* job, pcxread* reader, const std::vector<uint32_t>& indices)
{
    DocumentTarget target = {};
    target.Options = job->Options;
    target.Messages = job->Messages;
    target.InputName = job->InputName;
    target.OutputName = ToStandardOutput(*job) ? StandardOutputPath : job->OutputStem + job->OutputExtension;
    target.Format = job->Format == OutputFormat::Tiff ? DocumentFormat::Tiff : DocumentFormat::Pdf;
    target.Pages = indices;
    target.Png = job->Png;
    if (IsAnInput(*job, target.OutputName)) {
        ReportFile(job->Messages, job->InputName, target.OutputName + InputAsOutput);
        job->Failed = true;
        return;
    }
    const DocumentResult result = ConvertDocument(reader, target);
    job->Written += result.Written ? 1 : 0;
    job->Failed = job->Failed || result.Failed;
}

void RunJob(ConvertJob* job)
{
    InputSource source;
    std::string error;
    job->InputName = IsStandardStream(job->InputPath) ? "standard input" : job->InputPath;
    if (!PrepareInput(job->InputPath, StreamInputLimit, &source, &error)) {
        ReportFile(job->Messages, job->InputName, error);
        job->Failed = true;
        return;
    }
    const LibraryInput input = OpenLibraryInput(source, *job->Options);
    if (input.Reader == nullptr) {
        ReportFile(job->Messages, job->InputName, input.Error);
        job->Failed = true;
        job->ModuleFailed = input.Status == PCXREAD_ERR_MODULE;
        return;
    }
    const uint32_t pages = pcxread_page_count(input.Reader);
    PageSelection selection = job->Options->Pages;
    if (job->OnlyPage != 0)
        selection.Ranges = {{uint32_t(job->OnlyPage), uint32_t(job->OnlyPage)}};
    std::vector<uint32_t> indices;
    std::string reason;
    if (!SelectPages(selection, pages, &indices, &reason)) {
        ReportFile(job->Messages, job->InputName, reason);
        job->Failed = true;
    } else if (IsDocumentFormat(job->Format)) {
        ConvertToDocument(job, input.Reader, indices);
    } else if (ToStandardOutput(*job) && job->Format == OutputFormat::Png && indices.size() > 1) {
        ReportFile(job->Messages, job->InputName,
                   "has " + std::to_string(pages) + " pages and a PNG on standard output holds one; "
                   "give --page N, or --format pnm for all of them");
        job->Failed = true;
    } else {
        job->Selected = uint32_t(indices.size());
        // The pages after a bad one still come; after an output that cannot be made, not.
        for (size_t i = 0; i < indices.size() && !job->OutputFailed; ++i)
            ConvertPage(job, input.Reader, indices[i]);
    }
    pcxread_close(input.Reader);
}

// The cores are shared among the files converted at once: each file's PNG encoder gets its part.
int EncoderThreadsFor(int jobs, size_t files)
{
    const int cores = UsableCores();
    const int filesAtOnce = jobs < int(files) ? jobs : int(files);
    return filesAtOnce < cores ? cores / filesAtOnce : 1;
}

// A job for every input, each with its own name in the directory; a second input of the same
// stem fails (and is not run) rather than overwrite the first one's pages.
std::vector<ConvertJob> PlanJobs(const ConvertJob& common, const std::vector<std::string>& files,
                                 const std::string& outputDir)
{
    std::vector<ConvertJob> list(files.size(), common);
    std::map<std::string, std::string> stems;
    for (size_t i = 0; i < files.size(); ++i) {
        ConvertJob& job = list[i];
        job.InputPath = files[i];
        const std::string stem = StemOf(files[i]);
        job.OutputStem = outputDir;
        if (outputDir.back() != '/' && outputDir.back() != '\\')
            job.OutputStem += '/';
        job.OutputStem += stem;
        const auto [taken, fresh] = stems.emplace(stem, files[i]);
        if (!fresh) {
            ReportFile(common.Messages, files[i], "its output name " + stem + common.OutputExtension +
                                                      " is taken by " + taken->second);
            job.Failed = true;          // before it runs: it is not run
        }
    }
    return list;
}

// Runs the jobs on up to workers threads (this one among them), each taking the next job
// not yet taken (one that failed in planning is passed over); the progress line counts the
// files done.
void RunPool(std::vector<ConvertJob>* list, int workers, Reporter* reporter)
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    auto work = [&] {
        for (size_t i = next++; i < list->size(); i = next++) {
            ConvertJob& job = (*list)[i];
            if (!job.Failed)
                RunJob(&job);
            const size_t finished = ++done;
            ShowProgress(reporter, "[" + std::to_string(finished) + "/" + std::to_string(list->size()) +
                                       "] " + job.InputPath);
        }
    };
    workers = workers < int(list->size()) ? workers : int(list->size());
    std::vector<std::thread> pool;
    for (int w = 1; w < workers; ++w)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    ShowProgress(reporter, "");
}

// "converted N of M files (K PNG files written), F failed" unless quiet; the exit status.
int Summarise(const std::vector<ConvertJob>& list, const CommonOptions& options, OutputFormat format)
{
    size_t failed = 0;
    int written = 0;
    bool moduleFailed = false;
    for (const ConvertJob& job : list) {
        failed += job.Failed ? 1 : 0;
        written += job.Written;
        moduleFailed = moduleFailed || job.ModuleFailed;
    }
    if (!options.Quiet) {
        const char* kind = format == OutputFormat::Png    ? "PNG"
                           : format == OutputFormat::Tiff ? "TIFF"
                           : format == OutputFormat::Pdf  ? "PDF"
                                                          : "netpbm";
        std::printf("converted %zu of %zu files (%d %s file%s written)", list.size() - failed,
                    list.size(), written, kind, written == 1 ? "" : "s");
        if (failed > 0)
            std::printf(", %zu failed", failed);
        std::printf("\n");
    }
    return moduleFailed ? ExitUsage : failed > 0 ? ExitFailed : ExitOk;
}

// What the jobs of a run share: options, messages, format, the inputs never to write over.
ConvertJob CommonJob(const CommonOptions& options, Reporter* reporter, OutputFormat format, int page,
                     const std::vector<FileIdentity>* inputs)
{
    ConvertJob job = {};
    job.Options = &options;
    job.Messages = reporter;
    job.Format = format;
    job.OnlyPage = page;
    job.Inputs = inputs;
    return job;
}

void StartReporter(const CommonOptions& options, Reporter* reporter)
{
    reporter->Progress = IsTerminal(2) && !options.Quiet;
    reporter->Quiet = options.Quiet;
}

} // namespace

int RunConvertOne(const CommonOptions& options, const std::string& input, const std::string& output,
                  int page)
{
    OutputFormat format;
    std::string error;
    if (!ChooseOutputFormat(output, options.Format, &format, &error)) {
        std::fprintf(stderr, "pcxhost: %s: %s\n", output.c_str(), error.c_str());
        return ExitUsage;
    }
    if (output == StandardOutputPath && IsTerminal(1)) {
        std::fprintf(stderr, "pcxhost: standard output is a terminal; redirect it or name a file\n");
        return ExitUsage;
    }
    RemoveTemporariesOnInterrupt();
    const std::vector<FileIdentity> inputs = {IdentityOf(input)};
    Reporter reporter;
    StartReporter(options, &reporter);
    ConvertJob job = CommonJob(options, &reporter, format, page, &inputs);
    job.InputPath = input;
    job.RowProgress = reporter.Progress;
    job.Png = {options.Level, UsableCores(), 0};
    SplitOutputName(output, &job);
    RunJob(&job);
    return job.ModuleFailed ? ExitUsage : job.Failed ? ExitFailed : ExitOk;
}

int RunConvertMany(const CommonOptions& options, const std::vector<std::string>& files,
                   const std::string& outputDir, int page, int jobs)
{
    namespace fs = std::filesystem;
    OutputFormat format;
    std::string error;
    if (!ChooseOutputFormat(StandardOutputPath, options.Format, &format, &error)) {
        std::fprintf(stderr, "pcxhost: %s\n", error.c_str());
        return ExitUsage;
    }
    std::error_code made;
    fs::create_directories(fs::path(outputDir), made);
    if (made) {
        std::fprintf(stderr, "pcxhost: %s: cannot create the directory: %s\n", outputDir.c_str(),
                     made.message().c_str());
        return ExitFailed;
    }
    RemoveTemporariesOnInterrupt();
    Reporter reporter;
    StartReporter(options, &reporter);
    std::vector<FileIdentity> inputs;
    for (const std::string& file : files)
        inputs.push_back(IdentityOf(file));
    ConvertJob common = CommonJob(options, &reporter, format, page, &inputs);
    common.OutputExtension = OutputExtension(format);
    common.Png = {options.Level, EncoderThreadsFor(jobs, files.size()), 0};
    std::vector<ConvertJob> list = PlanJobs(common, files, outputDir);
    RunPool(&list, jobs, &reporter);
    return Summarise(list, options, format);
}

} // namespace pcxhost
