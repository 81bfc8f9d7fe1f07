// pcxhost check: what each file is, by its content alone, and what is irregular in it, as text
// for people or, with --json, one JSON array for tools. The examination is the library's
// (pcxread_validate); each file is checked by one call of CheckFile, several files at once, and
// the pages of a file side by side where fewer files than processors are in work.
#include "commands.h"
#include "page_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace pcxhost {

namespace {

struct CheckedPage {
    uint32_t Number;                // from 1
    bool Known;                     // the library described the page
    pcxread_page_info Info;
};

struct CheckedFinding {
    std::string Code;
    pcxread_severity Severity;
    uint32_t Page;                  // 0: the file
    std::string Message;
};

struct CheckReport {
    std::string Path;
    pcxread_format Format;          // NONE when unknown or unreadable
    std::string Verdict;            // "valid", "valid-with-warnings", "invalid", "unknown-format", "unreadable"
    std::string Error;              // why the file is unreadable or of no known format
    std::vector<CheckedFinding> Findings;
    std::vector<CheckedPage> Pages;
    bool ModuleFailed;              // the module could not be loaded: a usage error
};

const char* VerdictName(pcxread_verdict verdict)
{
    switch (verdict) {
    case PCXREAD_VERDICT_VALID: return "valid";
    case PCXREAD_VERDICT_VALID_WITH_WARNINGS: return "valid-with-warnings";
    case PCXREAD_VERDICT_INVALID: return "invalid";
    }
    return "invalid";
}

const char* SeverityName(pcxread_severity severity)
{
    switch (severity) {
    case PCXREAD_SEVERITY_NOTE: return "note";
    case PCXREAD_SEVERITY_WARNING: return "warning";
    case PCXREAD_SEVERITY_ERROR: return "error";
    }
    return "error";
}

const char* FormatWord(pcxread_format format)
{
    switch (format) {
    case PCXREAD_FORMAT_PCX: return "PCX";
    case PCXREAD_FORMAT_DCX: return "DCX";
    case PCXREAD_FORMAT_AMI: return "AMI";
    default: return nullptr;
    }
}

// The findings of the reader's last validation, in the command's words.
void TakeFindings(const pcxread* reader, std::vector<CheckedFinding>* findings)
{
    for (uint32_t i = 0; i < pcxread_finding_count(reader); ++i) {
        pcxread_finding f = {};
        f.struct_size = sizeof f;
        if (pcxread_get_finding(reader, i, &f) == PCXREAD_OK)
            findings->push_back({f.code, f.severity, f.page, CommandReason(f.message)});
    }
}

// One part of a file's validation (pcxread_validate_part) as its worker made it.
struct CheckedPart {
    bool Ok;
    pcxread_verdict Verdict;
    std::string Error;
    std::vector<CheckedFinding> Findings;
};

CheckedPart CheckPart(pcxread* reader, uint32_t part)
{
    CheckedPart result = {};
    result.Ok = pcxread_validate_part(reader, part, &result.Verdict) == PCXREAD_OK;
    if (result.Ok)
        TakeFindings(reader, &result.Findings);
    else
        result.Error = pcxread_message(reader);
    return result;
}

// Appends a part's findings to the file's; false, with the file unreadable, when it failed.
bool JoinPart(CheckedPart&& part, CheckReport* report, pcxread_verdict* verdict)
{
    if (!part.Ok) {
        report->Verdict = "unreadable";
        report->Error = part.Error;
        return false;
    }
    *verdict = std::max(*verdict, part.Verdict);
    report->Findings.insert(report->Findings.end(), std::make_move_iterator(part.Findings.begin()),
                            std::make_move_iterator(part.Findings.end()));
    return true;
}

// The file's validation in parts, its pages pagesAtOnce at a time, each worker with a reader
// of its own over the same source (readers[0] is first, on which the parts before and after
// the pages are made), joined in page order: the findings and verdict of pcxread_validate. In
// memory at once: the readers and, waiting for their turn, the findings of at most twice
// pagesAtOnce pages. False, with the file unreadable, when a part failed (the first in order).
bool ValidatePagesAtOnce(const InputSource& source, const CommonOptions& open, pcxread* first,
                         int pagesAtOnce, CheckReport* report, pcxread_verdict* verdict)
{
    *verdict = PCXREAD_VERDICT_VALID;
    if (!JoinPart(CheckPart(first, 0), report, verdict))
        return false;
    const uint32_t pages = pcxread_page_count(first);
    std::vector<CheckedPart> parts(pages);
    std::vector<pcxread*> readers(size_t(pagesAtOnce), nullptr);
    readers[0] = first;
    PagePipeline* pipeline = StartPages(std::vector<uint64_t>(pages, 1), {pagesAtOnce, pages},
                                        [&](uint32_t item, int worker) {
        pcxread*& reader = readers[size_t(worker)];
        if (reader == nullptr) {
            const LibraryInput input = OpenLibraryInput(source, open);
            reader = input.Reader;
            if (reader == nullptr) {
                parts[item] = {false, PCXREAD_VERDICT_INVALID, input.Error, {}};
                return;
            }
        }
        parts[item] = CheckPart(reader, item + 1);
    });
    bool joined = true;
    uint32_t item = 0;
    while (joined && TakeNextPage(pipeline, &item))
        joined = JoinPart(std::move(parts[item]), report, verdict);
    uint32_t begun = 0;
    StopPages(pipeline, &begun);
    for (size_t r = 1; r < readers.size(); ++r)
        pcxread_close(readers[r]);
    return joined && JoinPart(CheckPart(first, pages + 1), report, verdict);
}

// Identification and validation of one file, through the library alone, its pages up to
// pagesAtOnce at a time.
CheckReport CheckFile(const std::string& path, const CommonOptions& options, int pagesAtOnce)
{
    CheckReport report = {};
    report.Path = path;
    InputSource source;
    std::string error;
    if (!PrepareInput(path, StreamInputLimit, &source, &error)) {
        report.Verdict = "unreadable";
        report.Error = error;
        return report;
    }
    CommonOptions open = options;
    if (open.MaxPixels == 0)
        open.MaxPixels = UINT64_MAX;    // no page is held: any size may be examined
    LibraryInput input = OpenLibraryInput(source, open);
    if (input.Reader == nullptr) {
        report.ModuleFailed = input.Status == PCXREAD_ERR_MODULE;
        report.Verdict = input.Status == PCXREAD_ERR_FORMAT ? "unknown-format" : "unreadable";
        report.Error = input.Error;
        return report;
    }
    pcxread* reader = input.Reader;
    report.Format = pcxread_file_format(reader);
    pcxread_verdict verdict = PCXREAD_VERDICT_INVALID;
    const uint32_t pageCount = pcxread_page_count(reader);
    const int atOnce = std::min<int64_t>(pagesAtOnce, pageCount);
    if (atOnce > 1) {
        if (!ValidatePagesAtOnce(source, open, reader, atOnce, &report, &verdict)) {
            report.Findings.clear();
            pcxread_close(reader);
            return report;
        }
    } else if (pcxread_validate(reader, &verdict) != PCXREAD_OK) {
        report.Verdict = "unreadable";
        report.Error = pcxread_message(reader);
        pcxread_close(reader);
        return report;
    } else {
        TakeFindings(reader, &report.Findings);
    }
    report.Verdict = VerdictName(verdict);
    for (uint32_t i = 0; i < pcxread_page_count(reader); ++i) {
        CheckedPage page = {};
        page.Number = i + 1;
        pcxread_init_page_info(&page.Info);
        page.Known = pcxread_get_page_info(reader, i, &page.Info) == PCXREAD_OK;
        report.Pages.push_back(page);
    }
    pcxread_close(reader);
    return report;
}

const pcxread_page_info* FirstPage(const CheckReport& report)
{
    return !report.Pages.empty() && report.Pages[0].Known ? &report.Pages[0].Info : nullptr;
}

const char* PuidOf(const CheckReport& report)
{
    const pcxread_page_info* first = FirstPage(report);
    return pcxread_format_puid(report.Format, first != nullptr ? first->version : 0xFF);
}

std::string Nullable(const char* text) { return text != nullptr ? JsonString(text) : "null"; }

std::string EncodingName(uint8_t encoding)
{
    return encoding == 1 ? "run-length" : encoding == 0 ? "plain" : "encoding " + std::to_string(encoding);
}

// Every page object has every field, null where the page's header could not be read; the
// schema is documented in docs/pcxhost.1.md and only ever grows.
std::string PageJson(const CheckedPage& page, pcxread_format format)
{
    const pcxread_page_info& info = page.Info;
    const bool known = page.Known;
    auto number = [known](int64_t value) { return known ? std::to_string(value) : std::string("null"); };
    return "{\"page\": " + std::to_string(page.Number) +
           ", \"width\": " + number(info.header_width) +
           ", \"height\": " + number(info.header_height) +
           ", " + PageKindJson(info, known) +
           ", \"paletteEntries\": " + number(info.kind == PCXREAD_KIND_PALETTE ? info.palette_entries : 0) +
           ", " + HeaderFactsJson(info, format, known) + "}";
}

std::string FindingJson(const CheckedFinding& f)
{
    return "{\"code\": " + JsonString(f.Code) + ", \"severity\": " + JsonString(SeverityName(f.Severity)) +
           ", \"page\": " + (f.Page == 0 ? std::string("null") : std::to_string(f.Page)) +
           ", \"message\": " + JsonString(f.Message) + "}";
}

// Every file object has every field, null where it is not known.
std::string FileJson(const CheckReport& report)
{
    std::string findings = "[";
    for (size_t i = 0; i < report.Findings.size(); ++i)
        findings += (i > 0 ? ",\n    " : "\n    ") + FindingJson(report.Findings[i]);
    findings += report.Findings.empty() ? "]" : "\n  ]";
    std::string pages = "[";
    for (size_t i = 0; i < report.Pages.size(); ++i)
        pages += (i > 0 ? ",\n    " : "\n    ") + PageJson(report.Pages[i], report.Format);
    pages += report.Pages.empty() ? "]" : "\n  ]";
    const bool known = report.Format != PCXREAD_FORMAT_NONE;
    return "{\"file\": " + JsonString(report.Path) + ", \"format\": " + Nullable(FormatWord(report.Format)) +
           ", " + RegistryJson(report.Format, FirstPage(report)) +
           ", \"verdict\": " + JsonString(report.Verdict) +
           ", \"pageCount\": " + (known ? std::to_string(report.Pages.size()) : "null") +
           ", \"error\": " + JsonOrNull(report.Error) + ",\n   \"findings\": " + findings +
           ",\n   \"pages\": " + pages + "}";
}

void PrintText(const CheckReport& report)
{
    std::string verdict = report.Verdict;
    for (char& c : verdict)
        c = c == '-' ? ' ' : c;
    if (report.Format == PCXREAD_FORMAT_NONE) {
        std::printf("%s: %s: %s\n", report.Path.c_str(), verdict.c_str(), report.Error.c_str());
        return;
    }
    const char* puid = PuidOf(report);
    std::printf("%s: %s, %zu page%s (%s%s%s): %s\n", report.Path.c_str(), FormatWord(report.Format),
                report.Pages.size(), report.Pages.size() == 1 ? "" : "s", puid != nullptr ? puid : "",
                puid != nullptr ? ", " : "", pcxread_format_mime(report.Format), verdict.c_str());
    const bool pcx = report.Format != PCXREAD_FORMAT_AMI;
    for (const CheckedPage& page : report.Pages) {
        if (!page.Known)
            continue;
        const pcxread_page_info& info = page.Info;
        std::printf("  page %u:", page.Number);
        if (report.Format == PCXREAD_FORMAT_DCX)
            std::printf(" at offset %llu,", static_cast<unsigned long long>(info.offset));
        if (pcx)
            std::printf(" version %u, %s,", info.version, EncodingName(info.encoding).c_str());
        std::printf(" %s, %d x %d", info.layout, info.header_width, info.header_height);
        if (pcx)
            std::printf(" at (%u, %u)", info.xmin, info.ymin);
        std::printf(", BytesPerLine %d", int(int16_t(info.bytes_per_line)));
        if (pcx)
            std::printf(", %u x %u dpi", info.horizontal_dpi, info.vertical_dpi);
        const std::string source = PaletteSourceWord(info);
        if (!source.empty())
            std::printf(", %s (%u colours)", source.c_str(), info.palette_entries);
        std::printf("\n");
    }
    for (const CheckedFinding& f : report.Findings) {
        if (f.Page != 0)
            std::printf("  %s %s: page %u: %s\n", SeverityName(f.Severity), f.Code.c_str(), f.Page, f.Message.c_str());
        else
            std::printf("  %s %s: %s\n", SeverityName(f.Severity), f.Code.c_str(), f.Message.c_str());
    }
}

} // namespace

int RunCheck(const CommonOptions& options, const std::vector<std::string>& files, bool json, int jobs)
{
    // Files are checked a batch at a time and printed in order, so memory stays the same for
    // a list of millions. The cores left over when a batch has fewer files than jobs go to
    // the files' pages.
    const size_t batch = size_t(jobs) * 16 > 256 ? size_t(jobs) * 16 : 256;
    std::vector<CheckReport> reports;
    bool failed = false;
    if (json)
        std::printf("[");
    for (size_t first = 0; first < files.size(); first += batch) {
        const size_t count = files.size() - first < batch ? files.size() - first : batch;
        reports.assign(count, CheckReport{});
        const int pagesAtOnce = CoresPerFile(jobs, count);
        ForEachInParallel(count, jobs, [&](size_t i) { reports[i] = CheckFile(files[first + i], options, pagesAtOnce); });
        for (size_t i = 0; i < count; ++i) {
            const CheckReport& report = reports[i];
            if (report.ModuleFailed) {
                std::fprintf(stderr, "pcxhost: %s\n", report.Error.c_str());
                return ExitUsage;
            }
            const bool passes = report.Verdict == "valid" ||
                                (report.Verdict == "valid-with-warnings" && !options.Strict);
            failed = failed || !passes;
            if (json)
                std::printf("%s\n  %s", first + i > 0 ? "," : "", FileJson(report).c_str());
            else
                PrintText(report);
        }
    }
    if (json)
        std::printf("\n]\n");
    return failed ? ExitFailed : ExitOk;
}

} // namespace pcxhost
