// pcxhost convert: pages to PNG or netpbm files, one input to one name (OUTPUT-N.EXT for several
// pages) or to standard output, or many inputs into a directory with a pool of workers, each file
// its own reader. Rows go from the library into the writer one at a time; no page is held whole.
#include "commands.h"

#include "convert_document.h"
#include "output_file.h"
#include "output_format.h"
#include "page_pipeline.h"
#include "page_png.h"
#include "pnm_encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>


namespace pcxhost {

namespace {

// A finished page's output waiting for its turn to take its name (pages converted at once
// are named in page order, as one after another would name them).
struct PendingCommit {
    bool Ready;                     // Output holds a finished file
    int Number;
    std::string Name;
    OutputFile Output;
    uint32_t Width, Height;
    const char* Format;
};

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
    int Cores;                      // the cores this file may keep busy: its pages converted at
                                    // once, over which each page's pieces may spread
    PngSettings Png;                // Share.Pool: the run's piece pool (every encoder's);
                                    // Threads: a page's pieces at once as threads are free
    PendingCommit* Pending;         // non-null: a finished output is left here, not named
    const std::vector<FileIdentity>* Inputs;   // every input of the run: never written over
    DeferredPdfWriter* PdfWriter;   // non-null: the PDF document's object is the conversion's to load
    std::shared_ptr<InputSource> Source;       // a stream read while the run was planned
    PageMessages Pages;             // the messages of its pages, runs of the same said once
    int Written;                    // files written
    int Skipped;                    // outputs that existed, kept (--skip-existing)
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
    ReportPageInRun(&job->Pages, number, reason);
    job->Failed = true;
}

// An output that cannot be made: said once for the file, whose later pages would only fail the
// same way.
void FailOutput(ConvertJob* job, const std::string& name, const std::string& reason)
{
    EndPageRun(&job->Pages);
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

void ReportWritten(ConvertJob* job, int number, const std::string& name, uint32_t width,
                   uint32_t height, const char* format)
{
    ++job->Written;
    if (job->Options->Verbose)
        ReportPageInRun(&job->Pages, number,
                   "wrote " + OutputNameInMessages(name) + " (" + std::to_string(width) + " x " +
                       std::to_string(height) + ", " + format + ")");
}

// A finished output takes its name (an existing one only with --force).
void NameOutput(ConvertJob* job, int number, const std::string& name, OutputFile* output,
                uint32_t width, uint32_t height, const char* format)
{
    std::string error;
    if (!CommitOutput(output, job->Options->Force, &error))
        return FailCommit(job, number, name, error);
    ReportWritten(job, number, name, width, height, format);
}

// A finished page's output takes its name now, or is left for its turn (job->Pending).
void CommitPage(ConvertJob* job, int number, const std::string& name, OutputFile* output,
                const pcxread_page_info& info, const char* format)
{
    if (job->Pending != nullptr) {
        *job->Pending = {true, number, name, *output, info.width, info.height, format};
        return;
    }
    NameOutput(job, number, name, output, info.width, info.height, format);
}

// Warnings of a decoded page; true when they fail it (--strict).
bool WarningsFail(ConvertJob* job, int number, const std::vector<std::string>& warnings)
{
    for (const std::string& warning : warnings)
        ReportWarningInRun(&job->Pages, number, warning, job->Options->Strict);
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
    const char* member[] = {"PBM", "PGM", "PPM", "PAM"};
    CommitPage(job, number, name, &output, info, member[int(choice.Image.Format)]);
}

// Page index of the reader into its output file; the file appears only when the page is good.
// An output that exists and is kept (--skip-existing): true after counting it.
bool SkipsExisting(ConvertJob* job, int number, const std::string& name)
{
    if (!job->Options->SkipExisting || name == StandardOutputPath || !PathExists(name))
        return false;
    ++job->Skipped;
    const std::string kept = "kept " + name + ", which exists (--skip-existing)";
    if (job->Options->Verbose && number > 0)
        ReportPageInRun(&job->Pages, number, kept);
    else if (job->Options->Verbose)
        ReportFile(job->Messages, job->InputName, kept);        // a TIFF or PDF: the file's
    return true;
}

void ConvertPage(ConvertJob* job, pcxread* reader, uint32_t index)
{
    const int number = int(index) + 1;
    if (SkipsExisting(job, number, OutputNameFor(*job, number, pcxread_page_count(reader))))
        return;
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
    if (job->Options->Dpi.Given) {
        shape.DpiX = job->Options->Dpi.X;
        shape.DpiY = job->Options->Dpi.Y;
    }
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
    OutputFile output;
    if (!EndPagePng(rows.Png, &output, &error))
        return FailCommit(job, number, name, error);
    CommitPage(job, number, name, &output, info, "PNG");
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

// One page of a file converted at once with others: its own copy of the job, whose messages
// are kept, and whose finished output waits to be named in page order.
struct PageSlot {
    ConvertJob Job;
    Reporter Messages;
    std::vector<std::string> Lines;
    PendingCommit Pending;
};

// The pages of a file, pagesAtOnce at a time, each worker with a reader of its own over the
// same source (readers[0] is the caller's); taken in page order, each page's messages shown
// and its file named then, so that the messages, files and exit status are those of one page
// after another. After an output that cannot be made the later pages are discarded unseen, as
// one after another would not have tried them. In memory at once: the pages in work (their
// encoders' pieces in flight) and, waiting for their turn, at most twice pagesAtOnce finished
// files, open and unnamed, holding no pixels.
// The workers keep the file's cores busy, so the run's piece pool starts no threads beside
// them; a worker past the last page lends itself to them, and the pages still in work hand it
// their pieces (each page's encoder may spread them over the file's cores, as a worker is free).
void ConvertPagesAtOnce(ConvertJob* job, const InputSource& source, pcxread* first,
                        const std::vector<uint32_t>& indices, int pagesAtOnce)
{
    const uint32_t pages = uint32_t(indices.size());
    PiecePool* shared = job->Png.Share.Pool;
    HoldPoolCores(shared, pagesAtOnce);
    PieceLoan loan = {};
    const IdleThreads idle = {[&] { LendThread(shared, &loan); }, [&] { EndLoan(shared, &loan); }};
    std::vector<std::unique_ptr<PageSlot>> slots(pages);
    for (std::unique_ptr<PageSlot>& slot : slots) {
        slot = std::make_unique<PageSlot>();
        slot->Job = *job;
        slot->Job.Png.Threads = job->Cores;
        slot->Job.Messages = &slot->Messages;
        slot->Job.RowProgress = false;
        slot->Job.Pending = &slot->Pending;
        slot->Job.Pages = PageMessagesOf(&slot->Messages, job->InputName);
        slot->Messages.Quiet = job->Messages->Quiet;
        slot->Messages.Kept = &slot->Lines;
    }
    std::vector<pcxread*> readers(size_t(pagesAtOnce), nullptr);
    readers[0] = first;
    // A page in work holds its encoder's pieces in flight, whatever its size: counted in pages.
    const std::vector<uint64_t> sizes(pages, 1);
    PagePipeline* pipeline = StartPages(sizes, {pagesAtOnce, pages}, [&](uint32_t item, int worker) {
        ConvertJob* pageJob = &slots[item]->Job;
        if (readers[size_t(worker)] == nullptr) {
            const LibraryInput input = OpenLibraryInput(source, *job->Options);
            readers[size_t(worker)] = input.Reader;
            if (input.Reader == nullptr)
                FailPage(pageJob, int(indices[item]) + 1, input.Error);
        }
        if (readers[size_t(worker)] != nullptr)
            ConvertPage(pageJob, readers[size_t(worker)], indices[item]);
        EndPageRun(&pageJob->Pages);
    }, idle);
    uint32_t item = 0;
    while (!job->OutputFailed && TakeNextPage(pipeline, &item)) {
        PageSlot& slot = *slots[item];
        ShowKeptPageLines(&job->Pages, slot.Lines);     // runs of pages failing alike: one line
        job->Failed = job->Failed || slot.Job.Failed;
        job->Skipped += slot.Job.Skipped;
        job->OutputFailed = slot.Job.OutputFailed;
        PendingCommit& done = slot.Pending;
        if (done.Ready)
            NameOutput(job, done.Number, done.Name, &done.Output, done.Width, done.Height, done.Format);
        done.Ready = false;
    }
    uint32_t begun = 0;
    StopPages(pipeline, &begun);
    HoldPoolCores(shared, -pagesAtOnce);
    for (std::unique_ptr<PageSlot>& slot : slots)
        if (slot->Pending.Ready)
            AbandonOutput(&slot->Pending.Output);
    for (size_t r = 1; r < readers.size(); ++r)
        pcxread_close(readers[r]);
}

// How many of a file's pages are converted at once: its share of the cores, where every page
// goes to a file of its own (standard output takes them one after another).
int PagesAtOnce(const ConvertJob& job, size_t pages)
{
    if (ToStandardOutput(job) || pages < 2)
        return 1;
    return size_t(job.Cores) < pages ? job.Cores : int(pages);
}

// How a file's cores are spent on pagesAtOnce pages: what is left to each page's PNG encoder.
// Pages that take every core compress their own pieces: handing them to the shared threads
// as well only adds compressors to start and memory to touch (a 20-page fax on 15 cores: a
// quarter more processor time for no less waiting).
int EncoderThreadsPerPage(const ConvertJob& job, int pagesAtOnce)
{
    return (job.Cores + pagesAtOnce - 1) / pagesAtOnce;
}

DocumentFormat DocumentFormatOf(OutputFormat format)
{
    return format == OutputFormat::Tiff ? DocumentFormat::Tiff : DocumentFormat::Pdf;
}

// Every selected page into the one TIFF or PDF file the job names, the pages encoded side by
// side over the file's cores.
void ConvertToDocument(ConvertJob* job, const InputSource& source, pcxread* reader,
                       const std::vector<uint32_t>& indices)
{
    DocumentTarget target = {};
    target.Options = job->Options;
    target.Messages = job->Messages;
    target.InputName = job->InputName;
    target.OutputName = ToStandardOutput(*job) ? StandardOutputPath : job->OutputStem + job->OutputExtension;
    target.Format = DocumentFormatOf(job->Format);
    target.Pages = indices;
    target.PagesAtOnce = size_t(job->Cores) < indices.size() ? job->Cores : int(indices.size());
    target.Source = &source;
    target.Png = job->Png;
    target.Png.Threads = EncoderThreadsPerPage(*job, target.PagesAtOnce > 0 ? target.PagesAtOnce : 1);
    target.Deferred = job->PdfWriter;
    if (IsAnInput(*job, target.OutputName)) {
        ReportFile(job->Messages, job->InputName, target.OutputName + InputAsOutput);
        job->Failed = true;
        return;
    }
    if (SkipsExisting(job, 0, target.OutputName))
        return;
    const DocumentResult result = ConvertDocument(reader, target);
    job->Written += result.Written ? 1 : 0;
    job->Failed = job->Failed || result.Failed;
}

void RunJob(ConvertJob* job)
{
    InputSource prepared;
    std::string error;
    job->InputName = IsStandardStream(job->InputPath) ? "standard input" : job->InputPath;
    if (job->Source == nullptr && !PrepareInput(job->InputPath, StreamInputLimit, &prepared, &error)) {
        ReportFile(job->Messages, job->InputName, error);
        job->Failed = true;
        return;
    }
    const InputSource& source = job->Source != nullptr ? *job->Source : prepared;
    job->Pages = PageMessagesOf(job->Messages, job->InputName);
    const LibraryInput input = OpenLibraryInput(source, *job->Options);
    if (input.Reader == nullptr) {
        ReportFile(job->Messages, job->InputName, input.Error);
        job->Failed = true;
        job->ModuleFailed = input.Status == PCXREAD_ERR_MODULE;
        return;
    }
    const uint32_t pages = pcxread_page_count(input.Reader);
    std::string leftOut;
    const std::string noPages = PagesProblem(input.Reader, &leftOut);
    if (!leftOut.empty()) {
        ReportWarning(job->Messages, job->InputName, 0, leftOut, job->Options->Strict);
        job->Failed = job->Failed || job->Options->Strict;
    }
    PageSelection selection = job->Options->Pages;
    if (job->OnlyPage != 0)
        selection.Ranges = {{uint32_t(job->OnlyPage), uint32_t(job->OnlyPage)}};
    std::vector<uint32_t> indices;
    std::string reason;
    if (!noPages.empty()) {
        ReportFile(job->Messages, job->InputName, noPages);
        job->Failed = true;
    } else if (!SelectPages(selection, pages, &indices, &reason)) {
        ReportFile(job->Messages, job->InputName, reason);
        job->Failed = true;
    } else if (IsDocumentFormat(job->Format)) {
        ConvertToDocument(job, source, input.Reader, indices);
    } else if (ToStandardOutput(*job) && job->Format == OutputFormat::Png && indices.size() > 1) {
        ReportFile(job->Messages, job->InputName,
                   "has " + std::to_string(pages) + " pages and a PNG on standard output holds one; "
                   "give --page N, or --format pnm for all of them");
        job->Failed = true;
    } else {
        job->Selected = uint32_t(indices.size());
        // The file's cores go to its pages first, then to each page's encoder.
        const int pagesAtOnce = PagesAtOnce(*job, indices.size());
        if (pagesAtOnce > 1) {
            ConvertPagesAtOnce(job, source, input.Reader, indices, pagesAtOnce);
        } else {
            // The pages after a bad one still come; after an output that cannot be made, not.
            for (size_t i = 0; i < indices.size() && !job->OutputFailed; ++i)
                ConvertPage(job, input.Reader, indices[i]);
        }
    }
    EndPageRun(&job->Pages);
    pcxread_close(input.Reader);
}

// The names an input will write, settled before any job starts: one for a TIFF or PDF, one a
// page otherwise (of the pages selected); none when the library cannot open the input, whose
// job then fails with the reason. A stream is read here once and kept for its job; an input
// that cannot be read fails here.
std::vector<std::string> NamesToWrite(ConvertJob* job)
{
    if (IsDocumentFormat(job->Format) || job->OnlyPage != 0)
        return {job->OutputStem + job->OutputExtension};
    auto source = std::make_shared<InputSource>();
    std::string error;
    if (!PrepareInput(job->InputPath, StreamInputLimit, source.get(), &error)) {
        ReportFile(job->Messages, source->Name, error);
        job->Failed = true;
        return {};
    }
    if (source->InMemory)
        job->Source = source;
    const LibraryInput input = OpenLibraryInput(*source, *job->Options);
    if (input.Reader == nullptr)
        return {};
    const uint32_t pages = pcxread_page_count(input.Reader);
    pcxread_close(input.Reader);
    std::vector<uint32_t> indices;
    std::string reason;
    if (!SelectPages(job->Options->Pages, pages, &indices, &reason))
        return {};
    ConvertJob named = *job;
    named.Selected = uint32_t(indices.size());
    std::vector<std::string> names;
    for (const uint32_t index : indices)
        names.push_back(OutputNameFor(named, int(index) + 1, pages));
    return names;
}

// A job for every input, each with its own names in the directory, every page's among them,
// all reserved before any job starts: an input that would write a name another input of the
// run writes (x.dcx's page 1 and x-1.pcx both make x-1.png) fails and is not run. Standard
// input ("-") is named stdin.
std::vector<ConvertJob> PlanJobs(const ConvertJob& common, const std::vector<std::string>& files,
                                 const std::string& outputDir)
{
    std::vector<ConvertJob> list(files.size(), common);
    std::map<std::string, std::string> names;       // output name -> the input that writes it
    for (size_t i = 0; i < files.size(); ++i) {
        ConvertJob& job = list[i];
        job.InputPath = files[i];
        const std::string stem = IsStandardStream(files[i]) ? "stdin" : StemOf(files[i]);
        job.OutputStem = outputDir;
        if (outputDir.back() != '/' && outputDir.back() != '\\')
            job.OutputStem += '/';
        job.OutputStem += stem;
        const std::vector<std::string> wanted = NamesToWrite(&job);
        for (const std::string& name : wanted) {
            const auto taken = names.find(name);
            if (taken != names.end()) {
                ReportFile(common.Messages, files[i],
                           "its output name " + name.substr(job.OutputStem.size() - stem.size()) +
                               " is taken by " + taken->second);
                job.Failed = true;      // before it runs: it is not run
                break;
            }
        }
        if (!job.Failed)
            for (const std::string& name : wanted)
                names.emplace(name, files[i]);
    }
    return list;
}

// Runs the jobs on up to workers threads (this one among them), each taking the next job
// not yet taken (one that failed in planning is passed over); the progress line counts the
// files done. A thread past the last job lends itself to the run's piece pool, which the
// files still in work hand their pieces to.
void RunPool(std::vector<ConvertJob>* list, int workers, Reporter* reporter, PiecePool* shared)
{
    std::atomic<size_t> done{0};
    PieceLoan loan = {};
    const IdleThreads idle = {[&] { LendThread(shared, &loan); }, [&] { EndLoan(shared, &loan); }};
    ForEachInParallel(list->size(), workers, [&](size_t i) {
        ConvertJob& job = (*list)[i];
        if (!job.Failed)
            RunJob(&job);
        const size_t finished = ++done;
        ShowProgress(reporter, "[" + std::to_string(finished) + "/" + std::to_string(list->size()) +
                                   "] " + job.InputPath);
    }, idle);
    ShowProgress(reporter, "");
}

// "converted N of M files (K PNG files written), F failed" unless quiet; the exit status.
int Summarise(const std::vector<ConvertJob>& list, const CommonOptions& options, OutputFormat format)
{
    size_t failed = 0;
    int written = 0, skipped = 0;
    bool moduleFailed = false;
    for (const ConvertJob& job : list) {
        failed += job.Failed ? 1 : 0;
        written += job.Written;
        skipped += job.Skipped;
        moduleFailed = moduleFailed || job.ModuleFailed;
    }
    // On standard error, a pcxhost line as the -v lines and the problems it sums up are.
    if (!options.Quiet) {
        const char* kind = format == OutputFormat::Png    ? "PNG"
                           : format == OutputFormat::Tiff ? "TIFF"
                           : format == OutputFormat::Pdf  ? "PDF"
                                                          : "netpbm";
        std::fprintf(stderr, "pcxhost: converted %zu of %zu files (%d %s file%s written)", list.size() - failed,
                     list.size(), written, kind, written == 1 ? "" : "s");
        if (skipped > 0)
            std::fprintf(stderr, ", %d kept that existed", skipped);
        if (failed > 0)
            std::fprintf(stderr, ", %zu failed", failed);
        std::fprintf(stderr, "\n");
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

// A TIFF or PDF run whose writers cannot be loaded says so once, before any file is read (or,
// deferPdf, the PDF document's object, which a single file's conversion loads beside its first
// pages: before any line about the file); so does an option that the output format would ignore.
bool WritersReady(const CommonOptions& options, OutputFormat format, bool deferPdf)
{
    if (!options.TiffCompression.empty() && format != OutputFormat::Tiff) {
        std::fprintf(stderr, "pcxhost: --tiff-compression: only for TIFF output, not %s\n",
                     OutputFormatName(format));
        return false;
    }
    std::string error;
    if (!IsDocumentFormat(format) || DocumentWritersReady(DocumentFormatOf(format), deferPdf, &error))
        return true;
    std::fprintf(stderr, "pcxhost: %s\n", error.c_str());
    return false;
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
    // A directory as OUTPUT ("out/", or "out" that is one) means -o: said so, before any file is
    // read. A directory named like an image ("x.png") is only a name that cannot be written.
    std::error_code notThere;
    const bool slash = output.back() == '/' || output.back() == '\\';
    if (output != StandardOutputPath &&
        (slash || (std::filesystem::is_directory(output, notThere) &&
                   std::filesystem::path(output).extension().empty()))) {
        std::string dir = output;
        while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
            dir.pop_back();
        std::fprintf(stderr, "pcxhost: %s: is a directory; to write into it, give -o %s\n", output.c_str(),
                     dir.c_str());
        return ExitUsage;
    }
    if (!ChooseOutputFormat(output, options.Format, &format, &error)) {
        std::fprintf(stderr, "pcxhost: %s: %s\n", output.c_str(), error.c_str());
        return ExitUsage;
    }
    if (output == StandardOutputPath && IsTerminal(1)) {
        std::fprintf(stderr, "pcxhost: standard output is a terminal; redirect it or name a file\n");
        return ExitUsage;
    }
    if (!WritersReady(options, format, true))
        return ExitUsage;
    RemoveTemporariesOnInterrupt();
    SizeThreadStacks();
    const std::vector<FileIdentity> inputs = {IdentityOf(input)};
    Reporter reporter;
    StartReporter(options, &reporter);
    ConvertJob job = CommonJob(options, &reporter, format, page, &inputs);
    job.InputPath = input;
    job.RowProgress = reporter.Progress;
    job.Cores = UsableCores();
    PiecePool* workers = StartPiecePool(job.Cores);
    job.Png = {options.Level, job.Cores, 0, {workers, 0}};
    SplitOutputName(output, &job);
    DeferredPdfWriter pdfWriter = {};
    if (format == OutputFormat::Pdf) {
        DeferPdfWriter(&pdfWriter, &reporter);
        job.PdfWriter = &pdfWriter;
    }
    RunJob(&job);
    StopPiecePool(workers);
    // Loaded by now unless the run ended before its pages; one that cannot be is said alone.
    if (job.PdfWriter != nullptr && !SettlePdfWriter(&pdfWriter)) {
        std::fprintf(stderr, "pcxhost: %s\n", pdfWriter.Error.c_str());
        return ExitUsage;
    }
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
    // A batch loads both of PDF's objects before its files (its jobs would each wait for them).
    if (!WritersReady(options, format, false))
        return ExitUsage;
    std::error_code made;
    fs::create_directories(fs::path(outputDir), made);
    if (made) {
        std::fprintf(stderr, "pcxhost: %s: cannot create the directory: %s\n", outputDir.c_str(),
                     made.message().c_str());
        return ExitFailed;
    }
    RemoveTemporariesOnInterrupt();
    SizeThreadStacks();
    Reporter reporter;
    StartReporter(options, &reporter);
    std::vector<FileIdentity> inputs;
    for (const std::string& file : files)
        inputs.push_back(IdentityOf(file));
    ConvertJob common = CommonJob(options, &reporter, format, page, &inputs);
    common.OutputExtension = OutputExtension(format);
    common.Cores = CoresPerFile(jobs, files.size());
    // Each of the jobs' own threads keeps a core busy (decoding, and compressing its own pieces
    // while it waits for one); the piece pool takes the cores left. As many again would
    // only take turns with them (-j 8 over 200 files: 1.12 s against 0.90).
    const int cores = UsableCores();
    const int atOnce = jobs < int(files.size()) ? jobs : int(files.size());
    // A file's encoder may spread its pieces over every core, but only as threads are free:
    // while every core is busy each file compresses its own (one piece waiting for whoever is
    // free first), and at the batch's end the jobs past the last file take the pieces of the
    // files still in work (-j 15 over 200 files: the last files' 150 ms tail down to 70).
    PiecePool* workers = StartPiecePool(cores);
    HoldPoolCores(workers, atOnce);
    common.Png = {options.Level, cores, 0, {workers, 0}};
    std::vector<ConvertJob> list = PlanJobs(common, files, outputDir);
    RunPool(&list, jobs, &reporter, workers);
    StopPiecePool(workers);
    return Summarise(list, options, format);
}

} // namespace pcxhost
