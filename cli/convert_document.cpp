// ConvertDocument: first every selected page's description is asked for, and the pages that
// cannot be written are left out (or, with --strict, the file is refused); then the file is
// made under a temporary name, page after page, each page decoded row by row into its encoder
// and the encoded page appended, so one page's encoded bytes are held at a time.
#include "convert_document.h"

#include "output_file.h"

#if PCXHOST_ARCHIVE
#include "pdf_writer.h"
#include "tiff_writer.h"
#endif

#include <cstdlib>
#include <ctime>

namespace pcxhost {

#if !PCXHOST_ARCHIVE

bool DocumentsBuiltIn() { return false; }

DocumentResult ConvertDocument(pcxread*, const DocumentTarget& target)
{
    ReportFile(target.Messages, target.InputName,
               "this pcxhost was built without TIFF and PDF output");
    return {false, true};
}

#else

bool DocumentsBuiltIn() { return true; }

namespace {

const char* FormatName(DocumentFormat format) { return format == DocumentFormat::Tiff ? "TIFF" : "PDF"; }

// A page that goes into the file.
struct DocumentPage {
    uint32_t Index;                 // in the input, from 0
    ArchivePage Page;
};

// The row callback's state: one page into whichever encoder.
struct PageRows {
    TiffPageEncoder* Tiff;
    PdfPageEncoder* Pdf;
    const ArchivePage* Page;
    std::string Error;
};

int TakeRow(void* context, uint32_t, const uint8_t* row, size_t)
{
    PageRows* rows = static_cast<PageRows*>(context);
    const bool written = rows->Tiff != nullptr ? WriteTiffRow(rows->Tiff, row, &rows->Error)
                                               : WritePdfRow(rows->Pdf, row, &rows->Error);
    return written ? 0 : 1;
}

// A whole conversion's state, shared with the PDF writer's stream source.
struct Conversion {
    pcxread* Reader;
    const DocumentTarget* Target;
    std::vector<DocumentPage> Pages;
    std::string Failure;            // why the file was not made (said once)
    uint32_t FailedPage;            // the page number it names, 0 for none
    bool Refused;                   // a page's warnings failed it (--strict): already said
};

// Decodes page position's rows into rows's encoder, then says its warnings. False with
// conversion's Failure set (or Refused, the warnings said) when the page cannot go in.
bool DecodeInto(Conversion* conversion, size_t position, PageRows* rows, bool sayWarnings)
{
    const DocumentPage& page = conversion->Pages[position];
    const DocumentTarget& target = *conversion->Target;
    const int number = int(page.Index) + 1;
    pcxread_report report = {};
    pcxread_init_report(&report);
    const pcxread_status status =
        pcxread_decode_rows(conversion->Reader, page.Index, PCXREAD_FORM_NATIVE, TakeRow, rows, &report);
    if (status != PCXREAD_OK) {
        conversion->FailedPage = uint32_t(number);
        conversion->Failure = status == PCXREAD_ERR_STOPPED ? rows->Error
                                                            : CommandReason(pcxread_message(conversion->Reader));
        return false;
    }
    if (!sayWarnings)
        return true;
    const std::vector<std::string> warnings =
        WrittenPageWarnings(page.Page.Kind, page.Page.PaletteEntries, report);
    const bool strict = target.Options->Strict;
    for (const std::string& warning : warnings)
        ReportWarning(target.Messages, target.InputName, number, warning, strict);
    if (strict && !warnings.empty()) {
        conversion->Refused = true;
        return false;
    }
    return true;
}

void ShowPage(Conversion* conversion, size_t position)
{
    const DocumentTarget& target = *conversion->Target;
    if (conversion->Pages.size() > 1)
        ShowProgress(target.Messages, target.InputName + ": page " + std::to_string(position + 1) +
                                          " of " + std::to_string(conversion->Pages.size()));
}

bool WriteTiffPages(Conversion* conversion, const std::string& path, TiffCompression compression)
{
    uint64_t worst = 0;
    for (const DocumentPage& page : conversion->Pages)
        worst += TiffWorstBytes(page.Page, compression);
    TiffDocument* document = BeginTiff(path, worst >= ClassicTiffLimit, &conversion->Failure);
    if (document == nullptr)
        return false;
    const uint32_t total = uint32_t(conversion->Pages.size());
    for (size_t position = 0; position < conversion->Pages.size(); ++position) {
        ShowPage(conversion, position);
        const DocumentPage& page = conversion->Pages[position];
        PageRows rows = {};
        rows.Page = &page.Page;
        TiffEncodedPage encoded;
        rows.Tiff = BeginTiffPage(page.Page, compression, &conversion->Failure);
        bool good = rows.Tiff != nullptr && DecodeInto(conversion, position, &rows, true);
        if (good) {
            good = FinishTiffPage(rows.Tiff, &encoded, &conversion->Failure);
            rows.Tiff = nullptr;
        }
        AbandonTiffPage(rows.Tiff);
        if (good) {
            good = AppendTiffPage(document, encoded, uint32_t(position + 1), total, &conversion->Failure);
        }
        if (!good) {
            conversion->FailedPage = page.Index + 1;
            AbandonTiff(document);
            return false;
        }
    }
    return FinishTiff(document, &conversion->Failure);
}

// The PDF writer's source: decodes the page again for each stream it asks for.
bool EncodePdfStream(void* context, uint32_t position, PdfPart part, PdfEncodedStream* stream,
                     std::string* error)
{
    Conversion* conversion = static_cast<Conversion*>(context);
    const DocumentPage& page = conversion->Pages[position];
    if (part == PdfPart::Image)
        ShowPage(conversion, position);
    PageRows rows = {};
    rows.Page = &page.Page;
    rows.Pdf = BeginPdfPage(page.Page, part, conversion->Target->Png, error);
    if (rows.Pdf == nullptr) {
        conversion->FailedPage = page.Index + 1;
        conversion->Failure = *error;
        return false;
    }
    // An RGBA page's mask is its second decode: its warnings were said with the first.
    if (!DecodeInto(conversion, position, &rows, part == PdfPart::Image)) {
        AbandonPdfPage(rows.Pdf);
        *error = conversion->Failure;
        return false;
    }
    if (!FinishPdfPage(rows.Pdf, stream, error)) {
        conversion->FailedPage = page.Index + 1;
        conversion->Failure = *error;
        return false;
    }
    return true;
}

// SOURCE_DATE_EPOCH when set (reproducible builds' convention: the same bytes every run), else now.
PdfSettings PdfSettingsNow()
{
    PdfSettings settings = {std::string("pcxhost ") + PCXHOST_VERSION, true, int64_t(std::time(nullptr))};
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (*end == '\0' && seconds >= 0)
            settings.CreationTime = seconds;
    }
    return settings;
}

bool WritePdfPages(Conversion* conversion, std::FILE* out)
{
    std::vector<ArchivePage> pages;
    for (const DocumentPage& page : conversion->Pages)
        pages.push_back(page.Page);
    std::string error;
    if (WritePdf(out, pages, EncodePdfStream, conversion, PdfSettingsNow(), &error))
        return true;
    if (conversion->Failure.empty() && !conversion->Refused)
        conversion->Failure = "cannot write PDF: " + error;
    return false;
}

// The page's description, or why it cannot go into the file.
bool DescribePage(pcxread* reader, uint32_t index, const DocumentTarget& target,
                  TiffCompression compression, ArchivePage* page, std::string* reason)
{
    pcxread_page_info info = {};
    pcxread_init_page_info(&info);
    if (pcxread_get_page_info(reader, index, &info) != PCXREAD_OK ||
        pcxread_check_page(reader, index) != PCXREAD_OK) {
        *reason = CommandReason(pcxread_message(reader));
        return false;
    }
    if (pcxread_row_bytes(&info, PCXREAD_FORM_NATIVE) == 0) {
        // The library says why when asked for the rows.
        pcxread_decode_rows(reader, index, PCXREAD_FORM_NATIVE, [](void*, uint32_t, const uint8_t*, size_t) { return 1; },
                            nullptr, nullptr);
        *reason = CommandReason(pcxread_message(reader));
        return false;
    }
    *page = ArchivePageOf(info, PageResolution(info, target.Options->Dpi));
    if (target.Format == DocumentFormat::Tiff && compression == TiffCompression::G4 &&
        page->Kind != PCXREAD_KIND_MONO) {
        *reason = "G4 is for 1-bit black and white pages; give --tiff-compression deflate, lzw or none";
        return false;
    }
    return true;
}

} // namespace

DocumentResult ConvertDocument(pcxread* reader, const DocumentTarget& target)
{
    const CommonOptions& options = *target.Options;
    TiffCompression compression = TiffCompression::Default;
    if (!options.TiffCompression.empty())
        ParseTiffCompression(options.TiffCompression, &compression);
    if (target.Format == DocumentFormat::Tiff && target.OutputName == StandardOutputPath) {
        ReportFile(target.Messages, target.InputName,
                   "TIFF is written to a file (libtiff seeks in it), not to standard output; name one");
        return {false, true};
    }

    Conversion conversion = {};
    conversion.Reader = reader;
    conversion.Target = &target;
    std::vector<uint32_t> leftOut;
    for (const uint32_t index : target.Pages) {
        DocumentPage page = {index, {}};
        std::string reason;
        if (DescribePage(reader, index, target, compression, &page.Page, &reason)) {
            conversion.Pages.push_back(page);
            continue;
        }
        ReportPage(target.Messages, target.InputName, int(index) + 1, reason);
        leftOut.push_back(index + 1);
    }
    const std::string output = target.OutputName == StandardOutputPath ? "standard output" : target.OutputName;
    if (options.Strict && !leftOut.empty()) {
        ReportFile(target.Messages, target.InputName, output + ": not written (--strict: a page failed)");
        return {false, true};
    }
    if (conversion.Pages.empty()) {
        ReportFile(target.Messages, target.InputName, output + ": not written: no page could be read");
        return {false, true};
    }

    OutputFile file;
    std::string error;
    if (!BeginOutput(target.OutputName, &file, &error)) {
        ReportFile(target.Messages, target.InputName, output + ": " + error);
        return {false, true};
    }
    bool written = false;
    if (target.Format == DocumentFormat::Tiff) {
        // libtiff opens the temporary file again by its name, to read back what it wrote;
        // the handle BeginOutput made writes nothing.
        written = WriteTiffPages(&conversion, file.TempPath, compression);
    } else {
        written = WritePdfPages(&conversion, file.File);
    }
    ShowProgress(target.Messages, "");
    if (!written) {
        AbandonOutput(&file);
        if (conversion.Refused) {
            ReportFile(target.Messages, target.InputName, output + ": not written (--strict)");
        } else {
            const std::string where = conversion.FailedPage != 0
                                          ? "page " + std::to_string(conversion.FailedPage) + ": " : "";
            ReportFile(target.Messages, target.InputName,
                       where + conversion.Failure + "; " + output + " not written");
        }
        return {false, true};
    }
    if (!CommitOutput(&file, options.Force, &error)) {
        ReportFile(target.Messages, target.InputName, output + ": " + error);
        return {false, true};
    }
    const size_t pages = conversion.Pages.size();
    if (!leftOut.empty()) {
        std::string list;
        for (const uint32_t number : leftOut)
            list += (list.empty() ? "" : ", ") + std::to_string(number);
        ReportFile(target.Messages, target.InputName,
                   "wrote " + output + " with " + std::to_string(pages) + " of " +
                       std::to_string(target.Pages.size()) + " pages; left out: page" +
                       (leftOut.size() == 1 ? " " : "s ") + list);
    } else if (options.Verbose) {
        ReportFile(target.Messages, target.InputName,
                   "wrote " + output + " (" + std::to_string(pages) + (pages == 1 ? " page, " : " pages, ") +
                       FormatName(target.Format) + ")");
    }
    return {true, !leftOut.empty()};
}

#endif

} // namespace pcxhost
