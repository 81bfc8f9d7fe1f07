// pcxhost info: the format, the pages and, per page, size, kind, bits, palette and rows; as
// text for people or, with --json, as one JSON array for scripts. Everything comes from the
// public library; each page's rows are decoded and counted, never held.
#include "commands.h"

#include <cstdio>

namespace pcxhost {

namespace {

struct PageReport {
    int Number;                     // from 1
    // While false, Info is all zeros, and both printers must leave its fields out.
    bool InfoRead;                  // the library described the page
    pcxread_page_info Info;
    uint32_t RowsDelivered;         // rows the file held, the cut one included
    // Empty means the page is good. Otherwise it holds the reason either the description or the
    // decoding failed; InfoRead tells which.
    std::string Failure;
    std::vector<std::string> Warnings;
};

struct FileReport {
    std::string Path;
    // Set only once a reader is open, so it may be read only while Error is empty.
    pcxread_format Format;
    std::string Error;              // the file could not be opened
    std::vector<PageReport> Pages;
};

// Accepts each row so that decoding runs to the end of the page. The row counts come from the
// library's report, not from here.
bool CountRow(void*, const uint8_t*) { return true; }

PageReport ReadPage(pcxread* reader, uint32_t index)
{
    PageReport page = {};
    page.Number = int(index) + 1;
    pcxread_init_page_info(&page.Info);
    if (pcxread_get_page_info(reader, index, &page.Info) != PCXREAD_OK) {
        page.Failure = CommandReason(pcxread_message(reader));
        return page;
    }
    page.InfoRead = true;
    pcxread_report report;
    pcxread_init_report(&report);
    pcxread_status status;
    if (!VisitRows(reader, index, CountRow, nullptr, &report, &status, &page.Failure))
        return page;
    page.Failure.clear();
    page.RowsDelivered = report.rows_delivered + report.rows_cut;
    page.Warnings = DecodeWarnings(report);
    return page;
}

// Entries the module sent: the library gives mono and gray pages a gray palette of its own.
size_t ModuleEntries(const pcxread_page_info& info)
{
    return info.kind == PCXREAD_KIND_PALETTE ? info.palette_entries : 0;
}

// Each palette source in words, after "N entries".
struct PaletteSourceRow {
    pcxread_palette_source Source;
    const char* Words;
};
constexpr PaletteSourceRow PaletteSourceRows[] = {
    {PCXREAD_PALETTE_EIGHT, ", built in (eight colours)"},
    {PCXREAD_PALETTE_DEFAULT16, ", built in (sixteen colours)"},
    {PCXREAD_PALETTE_HEADER16, " from the file header"},
    {PCXREAD_PALETTE_FIXED256, ", built in (256 colours)"},
    {PCXREAD_PALETTE_TRAILING256, " stored after the image"},
};

std::string PaletteSourceText(const pcxread_page_info& info)
{
    const size_t count = ModuleEntries(info);
    if (info.kind != PCXREAD_KIND_PALETTE)
        return "none";
    if (info.palette_source == PCXREAD_PALETTE_NONE)
        return "none (the module sends no colours for this layout)";
    if (info.palette_source == PCXREAD_PALETTE_TRAILING256 && count == 0)
        return "none (no 256-colour palette after the image)";
    for (const PaletteSourceRow& row : PaletteSourceRows)
        if (row.Source == info.palette_source)
            return std::to_string(count) + " entries" + row.Words;
    return std::to_string(count) + " entries";
}

// The width as the header states it, where the library delivers none.
int64_t StatedWidth(const pcxread_page_info& info)
{
    return info.width > 0 ? int64_t(info.width) : int64_t(info.header_width);
}

// The resolution the page is meant to be shown at (the header's, when plausible): both zero
// when none is known.
bool HasResolution(const pcxread_page_info& info) { return info.resolution_x != 0 && info.resolution_y != 0; }

// Every page object has every field, null where the page's header could not be read; the schema
// is documented in docs/pcxhost.1.md and only ever grows.
std::string PageJson(const PageReport& page, pcxread_format format)
{
    std::string warnings = "[";
    for (size_t i = 0; i < page.Warnings.size(); ++i)
        warnings += (i > 0 ? ", " : "") + JsonString(page.Warnings[i]);
    warnings += "]";
    const pcxread_page_info& info = page.Info;
    const bool known = page.InfoRead;
    auto number = [known](int64_t value) { return known ? std::to_string(value) : std::string("null"); };
    return "{\"page\": " + std::to_string(page.Number) +
           ", \"width\": " + number(StatedWidth(info)) +
           ", \"height\": " + number(info.height) +
           ", " + PageKindJson(info, known) +
           ", \"paletteEntries\": " + number(int64_t(ModuleEntries(info))) +
           ", \"rowsDelivered\": " + (known && page.Failure.empty() ? std::to_string(page.RowsDelivered) : "null") +
           ", \"dpi\": " + (known && HasResolution(info) ? "[" + std::to_string(info.resolution_x) + ", " +
                                                           std::to_string(info.resolution_y) + "]"
                                                     : std::string("null")) +
           ", \"error\": " + JsonOrNull(page.Failure) + ", \"warnings\": " + warnings +
           ", " + HeaderFactsJson(info, format, known) + "}";
}

// Every file object has every field, null where the file could not be read.
std::string FileJson(const FileReport& report)
{
    std::string pages = "[";
    for (size_t i = 0; i < report.Pages.size(); ++i)
        pages += (i > 0 ? ",\n    " : "\n    ") + PageJson(report.Pages[i], report.Format);
    pages += report.Pages.empty() ? "]" : "\n  ]";
    const bool known = report.Format != PCXREAD_FORMAT_NONE;
    const std::string format = known ? JsonString(FileIdName(uint16_t(report.Format))) : "null";
    return "{\"file\": " + JsonString(report.Path) + ", \"format\": " + format +
           ", \"formatName\": " + format +
           ", \"fileId\": " + (known ? std::to_string(int(report.Format)) : "null") +
           ", \"pageCount\": " + (known ? std::to_string(report.Pages.size()) : "null") +
           ", \"error\": " + JsonOrNull(report.Error) + ", \"note\": null, " +
           RegistryJson(report.Format, !report.Pages.empty() && report.Pages[0].InfoRead ? &report.Pages[0].Info : nullptr) +
           ", \"pages\": " + pages + "}";
}

void PrintText(const FileReport& report)
{
    const size_t count = report.Pages.size();
    std::printf("%s: %s, %zu page%s\n", report.Path.c_str(), FileIdName(uint16_t(report.Format)).c_str(),
                count, count == 1 ? "" : "s");
    for (const PageReport& page : report.Pages) {
        if (!page.InfoRead) {
            std::printf("  page %d: %s\n", page.Number, page.Failure.c_str());
            continue;
        }
        const pcxread_page_info& info = page.Info;
        std::printf("  page %d: %lld x %u, %s, %u bit%s per pixel (%s)", page.Number,
                    static_cast<long long>(StatedWidth(info)), info.height, KindName(info.kind, false).c_str(),
                    info.bits_per_pixel, info.bits_per_pixel == 1 ? "" : "s", info.layout);
        std::printf(", palette: %s", PaletteSourceText(info).c_str());
        if (page.Failure.empty() && page.RowsDelivered < info.height)
            std::printf(", rows: %u of %u", page.RowsDelivered, info.height);
        if (HasResolution(info))
            std::printf(", %u x %u dpi", unsigned(info.resolution_x), unsigned(info.resolution_y));
        std::printf("\n");
    }
}

} // namespace

int RunInfo(const CommonOptions& options, const std::vector<std::string>& files, bool json)
{
    Reporter reporter;
    reporter.Progress = false;
    reporter.Quiet = options.Quiet;
    bool failed = false;
    if (json)
        std::printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
        FileReport report = {};
        report.Path = files[i];
        const std::string name = IsStandardStream(files[i]) ? "standard input" : files[i];
        InputSource source;
        LibraryInput input = {};
        if (!PrepareInput(files[i], StreamInputLimit, &source, &report.Error)) {
            input.Error = report.Error;
        } else {
            input = OpenLibraryInput(source, options);
            if (input.Status == PCXREAD_ERR_MODULE) {
                std::fprintf(stderr, "pcxhost: %s\n", input.Error.c_str());
                return ExitUsage;
            }
        }
        if (input.Reader != nullptr) {
            report.Format = pcxread_file_format(input.Reader);
            for (uint32_t page = 0; page < pcxread_page_count(input.Reader); ++page)
                report.Pages.push_back(ReadPage(input.Reader, page));
            std::string leftOut;
            report.Error = PagesProblem(input.Reader, &leftOut);
            if (!leftOut.empty()) {
                ReportWarning(&reporter, name, 0, leftOut, options.Strict);
                failed = failed || options.Strict;
            }
            pcxread_close(input.Reader);
        } else {
            report.Error = input.Error;
        }
        // Problems go to stderr in the one-line form, whatever the output format.
        if (!report.Error.empty()) {
            ReportFile(&reporter, name, report.Error);
            failed = true;
        }
        PageMessages messages = PageMessagesOf(&reporter, name);
        for (const PageReport& page : report.Pages) {
            if (!page.Failure.empty()) {
                ReportPageInRun(&messages, page.Number, page.Failure);
                failed = true;
            }
            for (const std::string& warning : page.Warnings)
                ReportWarningInRun(&messages, page.Number, warning, options.Strict);
            failed = failed || (options.Strict && !page.Warnings.empty());
        }
        EndPageRun(&messages);
        if (json)
            std::printf("%s\n  %s", i > 0 ? "," : "", FileJson(report).c_str());
        else if (report.Error.empty())
            PrintText(report);
    }
    if (json)
        std::printf("\n]\n");
    return failed ? ExitFailed : ExitOk;
}

} // namespace pcxhost
