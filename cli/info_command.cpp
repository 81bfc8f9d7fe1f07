// pcxhost info: the format, the pages and, per page, size, kind, bits, palette and rows; as
// text for people or, with --json, as one JSON array for scripts.
#include "commands.h"

#include "host_stream.h"
#include "identify.h"

#include <cstdio>

namespace pcxhost {

namespace {

struct FileReport {
    Input Source;
    SessionResult Result;
    std::vector<Page> Pages;
};

void KeepPage(Page& page, void* context)
{
    static_cast<std::vector<Page>*>(context)->push_back(std::move(page));
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

std::string PageJson(const Page& page, uint16_t fileId)
{
    std::string warnings = "[";
    for (size_t i = 0; i < page.Warnings.size(); ++i)
        warnings += (i > 0 ? ", " : "") + JsonString(page.Warnings[i]);
    warnings += "]";
    const BitmapHeader& h = page.Header;
    std::string json = "{\"page\": " + std::to_string(page.Number);
    if (page.HeaderSeen) {
        json += ", \"width\": " + std::to_string(h.ImageWidth) + ", \"height\": " +
                std::to_string(page.Lines) + ", \"kind\": " + JsonString(PageKindName(h.ImageFlags)) +
                ", \"bitsPerPixel\": " + std::to_string(h.PixelBits);
        if (page.Layout.Known)
            json += ", \"bitsPerPlane\": " + std::to_string(page.Layout.BitsPerPlane) +
                    ", \"planes\": " + std::to_string(page.Layout.NPlanes);
        json += ", \"paletteSource\": " + JsonOrNull(PaletteSourceName(page, fileId)) +
                ", \"paletteEntries\": " + std::to_string(page.Palette.size()) +
                ", \"rowsDelivered\": " + std::to_string(page.ScanLines < page.Lines ? page.ScanLines
                                                                                    : page.Lines);
    }
    return json + ", \"error\": " + JsonOrNull(page.Failure) + ", \"warnings\": " + warnings + "}";
}

std::string FileJson(const FileReport& report)
{
    std::string pages = "[";
    for (size_t i = 0; i < report.Pages.size(); ++i)
        pages += (i > 0 ? ",\n    " : "\n    ") + PageJson(report.Pages[i], report.Source.FileId);
    pages += report.Pages.empty() ? "]" : "\n  ]";
    std::string error = report.Source.Error.empty() ? report.Result.Failure : report.Source.Error;
    std::string json = "{\"file\": " + JsonString(report.Source.Path);
    if (report.Source.Error.empty())
        json += ", \"format\": " + JsonString(FileIdName(report.Source.FileId)) +
                ", \"formatName\": " + JsonString(report.Result.FormatName) +
                ", \"fileId\": " + std::to_string(report.Source.FileId);
    return json + ", \"error\": " + JsonOrNull(error) + ", \"note\": " + JsonOrNull(report.Result.Note) +
           ", \"pages\": " + pages + "}";
}

void PrintText(const FileReport& report)
{
    const size_t count = report.Pages.size();
    std::printf("%s: %s, %zu page%s\n", report.Source.Path.c_str(),
                report.Result.FormatName.empty() ? FileIdName(report.Source.FileId).c_str()
                                                 : report.Result.FormatName.c_str(),
                count, count == 1 ? "" : "s");
    for (const Page& page : report.Pages) {
        if (!page.HeaderSeen) {
            std::printf("  page %d: %s\n", page.Number, page.Failure.c_str());
            continue;
        }
        const BitmapHeader& h = page.Header;
        std::printf("  page %d: %d x %u, %s, %u bit%s per pixel", page.Number, h.ImageWidth,
                    page.Lines, PageKindName(h.ImageFlags).c_str(), h.PixelBits,
                    h.PixelBits == 1 ? "" : "s");
        if (page.Layout.Known)
            std::printf(" (%s)", LayoutText(page).c_str());
        std::printf(", palette: %s", PaletteSourceText(page, report.Source.FileId).c_str());
        if (page.Failure.empty() && page.ScanLines < page.Lines)
            std::printf(", rows: %u of %u", page.ScanLines, page.Lines);
        std::printf("\n");
    }
}

} // namespace

int RunInfo(const CommonOptions& options, const std::vector<std::string>& files, bool json)
{
    LoadedModule module;
    if (!LoadModuleFor(options, &module))
        return ExitUsage;
    Reporter reporter;
    reporter.Progress = false;
    bool failed = false;
    if (json)
        std::printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
        FileReport report;
        FileStream stream;
        if (OpenInput(files[i], options, &stream, &report.Source)) {
            SessionOptions session = {};
            session.FileId = report.Source.FileId;
            report.Result = RunSession(module.Entries, &stream.Ops, session, KeepPage, &report.Pages);
            CloseFileStream(&stream);
        }
        // Problems go to stderr in the one-line form, whatever the output format.
        if (!report.Source.Error.empty()) {
            ReportFile(&reporter, files[i], report.Source.Error);
            failed = true;
        }
        if (!report.Result.Failure.empty()) {
            ReportFile(&reporter, files[i], report.Result.Failure);
            failed = true;
        }
        for (const Page& page : report.Pages) {
            if (!page.Failure.empty()) {
                ReportPage(&reporter, files[i], page.Number, page.Failure);
                failed = true;
            }
            for (const std::string& warning : page.Warnings)
                ReportWarning(&reporter, files[i], page.Number, warning, options.Strict);
            failed = failed || (options.Strict && !page.Warnings.empty());
        }
        if (json)
            std::printf("%s\n  %s", i > 0 ? "," : "", FileJson(report).c_str());
        else if (report.Source.Error.empty())
            PrintText(report);
    }
    if (json)
        std::printf("\n]\n");
    UnloadModule(module);
    return failed ? ExitFailed : ExitOk;
}

} // namespace pcxhost
