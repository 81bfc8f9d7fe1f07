// pcxhost convert: pages to PNG files, one input to one name (OUTPUT-N.png for several pages),
// or many inputs into a directory with a pool of workers, each file its own reader. Rows go
// from the library into the PNG writer one at a time; no page is held whole.
#include "commands.h"

#include "page_reader.h"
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
    int Written;                    // PNG files written
    bool Failed;
    bool ModuleFailed;              // the library could not load the module: a usage error
};

std::string OutputNameFor(const ConvertJob& job, int number, uint32_t pages)
{
    if (job.OnlyPage != 0 || pages == 1)
        return job.OutputStem + job.OutputExtension;
    return job.OutputStem + "-" + std::to_string(number) + job.OutputExtension;
}

// What the PNG writer needs of a page, from the library's description.
PngPage PngPageOf(const pcxread_page_info& info, std::vector<PaletteEntry>* palette)
{
    PngPage png = {};
    switch (info.kind) {
    case PCXREAD_KIND_MONO: png.ImageFlags = ImageMono; break;
    case PCXREAD_KIND_GRAY: png.ImageFlags = ImageGray; break;
    case PCXREAD_KIND_PALETTE: png.ImageFlags = ImagePalette; break;
    default: png.ImageFlags = ImageRgb; break;
    }
    png.PixelBits = info.bits_per_pixel;
    png.Width = info.width;
    png.Lines = info.height;
    if (info.kind == PCXREAD_KIND_PALETTE)
        for (uint32_t i = 0; i < info.palette_entries; ++i)
            palette->push_back({info.palette[i].red, info.palette[i].green, info.palette[i].blue});
    png.Palette = palette->data();
    png.PaletteEntries = palette->size();
    return png;
}

// One page on its way from the library into a PNG stream.
struct PageRows {
    const PngPage* Shape;
    PngStream* Png;                 // null in the pass that only looks for the highest index
    uint32_t HighestIndex;
    std::string Error;
};

bool TakeRow(void* context, const uint8_t* row)
{
    PageRows* rows = static_cast<PageRows*>(context);
    if (rows->Shape->ImageFlags == ImagePalette) {
        const uint32_t highest = HighestIndexInRow(row, rows->Shape->Width, rows->Shape->PixelBits);
        rows->HighestIndex = highest > rows->HighestIndex ? highest : rows->HighestIndex;
    }
    return rows->Png == nullptr || WritePngStreamRow(rows->Png, row, &rows->Error);
}

// A palette shorter than the depth holds is written out to the highest index the rows use,
// which only a first pass over them finds.
bool NeedsIndexPass(const PngPage& png)
{
    return png.ImageFlags == ImagePalette && png.PaletteEntries > 0 &&
           png.PaletteEntries < (size_t(1) << png.PixelBits);
}

void FailPage(ConvertJob* job, int number, const std::string& reason)
{
    ReportPage(job->Messages, job->InputPath, number, reason);
    job->Failed = true;
}

// Page index of the reader into its PNG file; the file appears only when the page is good.
void ConvertPage(ConvertJob* job, pcxread* reader, uint32_t index)
{
    const int number = int(index) + 1;
    pcxread_page_info info;
    if (pcxread_get_page_info(reader, index, &info) != PCXREAD_OK)
        return FailPage(job, number, CommandReason(pcxread_message(reader)));
    std::vector<PaletteEntry> palette;
    PngPage shape = PngPageOf(info, &palette);
    PageRows rows = {&shape, nullptr, 0, ""};
    pcxread_report report;
    pcxread_status status;
    std::string reason;
    // A page without rows fails here, with the library's reason, before any file is made.
    if ((pcxread_row_bytes(&info, PCXREAD_FORM_NATIVE) == 0 || NeedsIndexPass(shape)) &&
        !VisitRows(reader, index, TakeRow, &rows, &report, &status, &reason))
        return FailPage(job, number, reason);
    shape.HighestIndex = rows.HighestIndex;

    const std::string name = OutputNameFor(*job, number, pcxread_page_count(reader));
    std::string error;
    rows.Png = BeginPngStream(shape, name, &error);
    if (rows.Png == nullptr)
        return FailPage(job, number, name + ": " + error);
    if (!VisitRows(reader, index, TakeRow, &rows, &report, &status, &reason)) {
        AbandonPngStream(rows.Png);
        return FailPage(job, number, status == PCXREAD_ERR_STOPPED ? name + ": " + rows.Error : reason);
    }
    std::vector<std::string> warnings =
        TruncationWarnings({report.rows_delivered, report.rows_missing, report.rows_cut}, info.height);
    if (shape.ImageFlags == ImagePalette)
        for (const std::string& warning : PaletteWarnings(shape.PaletteEntries, rows.HighestIndex))
            warnings.push_back(warning);
    for (const std::string& warning : warnings)
        ReportWarning(job->Messages, job->InputPath, number, warning, job->Options->Strict);
    if (job->Options->Strict && !warnings.empty()) {
        AbandonPngStream(rows.Png);
        job->Failed = true;
        return;
    }
    if (!FinishPngStream(rows.Png, job->Options->Force, &error))
        return FailPage(job, number, name + ": " + error);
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

void RunJob(ConvertJob* job)
{
    const LibraryInput input = OpenLibraryInput(job->InputPath, *job->Options);
    if (input.Reader == nullptr) {
        ReportFile(job->Messages, job->InputPath, input.Error);
        job->Failed = true;
        job->ModuleFailed = input.Status == PCXREAD_ERR_MODULE;
        return;
    }
    const uint32_t pages = pcxread_page_count(input.Reader);
    if (job->OnlyPage != 0 && uint32_t(job->OnlyPage) > pages) {
        ReportFile(job->Messages, job->InputPath,
                   "no page " + std::to_string(job->OnlyPage) + ": the file has " +
                       std::to_string(pages) + (pages == 1 ? " page" : " pages"));
        job->Failed = true;
    } else if (job->OnlyPage != 0) {
        ConvertPage(job, input.Reader, uint32_t(job->OnlyPage - 1));
    } else {
        for (uint32_t index = 0; index < pages; ++index)
            ConvertPage(job, input.Reader, index);    // the pages after a bad one still come
    }
    pcxread_close(input.Reader);
}

} // namespace

int RunConvertOne(const CommonOptions& options, const std::string& input, const std::string& output,
                  int page)
{
    Reporter reporter;
    reporter.Progress = false;
    ConvertJob job = {};
    job.Options = &options;
    job.Messages = &reporter;
    job.InputPath = input;
    job.OnlyPage = page;
    SplitOutputName(output, &job);
    RunJob(&job);
    return job.ModuleFailed ? ExitUsage : job.Failed ? ExitFailed : ExitOk;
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
    Reporter reporter;
    reporter.Progress = PCXHOST_ISATTY(2) != 0;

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
                RunJob(&list[i]);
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
    bool moduleFailed = false;
    for (const ConvertJob& job : list) {
        failed += job.Failed ? 1 : 0;
        written += job.Written;
        moduleFailed = moduleFailed || job.ModuleFailed;
    }
    std::printf("converted %zu of %zu files (%d PNG file%s written)", list.size() - failed,
                list.size(), written, written == 1 ? "" : "s");
    if (failed > 0)
        std::printf(", %zu failed", failed);
    std::printf("\n");
    return moduleFailed ? ExitUsage : failed > 0 ? ExitFailed : ExitOk;
}

} // namespace pcxhost
