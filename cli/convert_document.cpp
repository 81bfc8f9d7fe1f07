// ConvertDocument: first every selected page's description is asked for, and the pages that
// cannot be written are left out (or, with --strict, the file is refused); then the file is
// made under a temporary name: workers decode pages row by row into their encoders, several
// at once, and the writer appends each encoded page in order, so a bounded number of encoded
// pages is held (one with a single core).
#include "convert_document.h"

#include "output_file.h"
#include "page.h"
#include "page_pipeline.h"
#include "page_reader.h"

#if PCXHOST_ARCHIVE
#include "pdf_writer.h"
#include "tiff_writer.h"
#endif

#include <algorithm>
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

// The row callback's state: one page into whichever encoder, the highest palette index seen.
struct PageRows {
    TiffPageEncoder* Tiff;
    PdfPageEncoder* Pdf;
    const ArchivePage* Page;
    uint32_t HighestIndex;
    std::string Error;
};

int TakeRow(void* context, uint32_t, const uint8_t* row, size_t)
{
    PageRows* rows = static_cast<PageRows*>(context);
    if (rows->Page->Kind == PCXREAD_KIND_PALETTE) {
        const uint32_t highest = HighestIndexInRow(row, rows->Page->Width, rows->Page->Bits);
        rows->HighestIndex = highest > rows->HighestIndex ? highest : rows->HighestIndex;
    }
    const bool written = rows->Tiff != nullptr ? WriteTiffRow(rows->Tiff, row, &rows->Error)
                                               : WritePdfRow(rows->Pdf, row, &rows->Error);
    return written ? 0 : 1;
}

// One stream of the file to encode: a TIFF page, a PDF page's picture or its mask.
struct Item {
    size_t Position;                // in Conversion::Pages
    PdfPart Part;                   // TIFF: Image
};

// An item as a worker leaves it, for the writer to take in order.
struct EncodedItem {
    TiffEncodedPage Tiff;
    PdfEncodedStream Pdf;
    std::vector<std::string> Warnings;  // said when the item is taken
    std::string Failure;                // the item cannot go in
};

// A whole conversion's state, shared with the workers and the PDF writer's stream source.
struct Conversion {
    const DocumentTarget* Target;
    TiffCompression Compression;
    std::vector<DocumentPage> Pages;
    std::vector<Item> Items;        // in the order the writer takes them
    std::vector<EncodedItem> Encoded;
    std::vector<pcxread*> Readers;  // one per worker; [0] the caller's
    PagePipeline* Pipeline;
    uint32_t Taken;                 // items taken so far
    std::string Failure;            // why the file was not made (said once)
    uint32_t FailedPage;            // the page number it names, 0 for none
    bool Refused;                   // a page's warnings failed it (--strict): already said
};

// Decodes item's page with reader into its encoder, on a worker: the result and the page's
// warnings go to encoded, nothing is said here.
void EncodeItem(const Conversion& conversion, const Item& item, pcxread* reader, EncodedItem* encoded)
{
    const DocumentPage& page = conversion.Pages[item.Position];
    const bool tiff = conversion.Target->Format == DocumentFormat::Tiff;
    PageRows rows = {};
    rows.Page = &page.Page;
    if (tiff)
        rows.Tiff = BeginTiffPage(page.Page, conversion.Compression, &encoded->Failure);
    else
        rows.Pdf = BeginPdfPage(page.Page, item.Part, conversion.Target->Png, &encoded->Failure);
    if (rows.Tiff == nullptr && rows.Pdf == nullptr)
        return;
    pcxread_report report = {};
    pcxread_init_report(&report);
    const pcxread_status status =
        pcxread_decode_rows(reader, page.Index, PCXREAD_FORM_NATIVE, TakeRow, &rows, &report);
    if (status != PCXREAD_OK) {
        encoded->Failure = status == PCXREAD_ERR_STOPPED ? rows.Error : CommandReason(pcxread_message(reader));
        AbandonTiffPage(rows.Tiff);
        AbandonPdfPage(rows.Pdf);
        return;
    }
    const bool finished = tiff ? FinishTiffPage(rows.Tiff, &encoded->Tiff, &encoded->Failure)
                               : FinishPdfPage(rows.Pdf, &encoded->Pdf, &encoded->Failure);
    // A mask is its page's second decode: the warnings come with the picture.
    if (!finished || item.Part == PdfPart::Mask)
        return;
    encoded->Warnings =
        TruncationWarnings({report.rows_delivered, report.rows_missing, report.rows_cut}, page.Page.Height);
    if (page.Page.Kind == PCXREAD_KIND_PALETTE)
        for (const std::string& warning : PaletteWarnings(page.Page.PaletteEntries, rows.HighestIndex))
            encoded->Warnings.push_back(warning);
}

// The items, pagesAtOnce pages in work at once and at most twice that many waiting, each
// worker with a reader of its own over the same source (readers[0] is the caller's, which the
// caller leaves alone meanwhile). A page's raw size is its measure; up to RawBytesInFlight of
// them wait, or one page of any size.
constexpr uint64_t RawBytesInFlight = uint64_t(256) << 20;

void StartItems(Conversion* conversion, pcxread* reader, const InputSource& source)
{
    const DocumentTarget& target = *conversion->Target;
    const size_t count = conversion->Items.size();
    const int pagesAtOnce = int(std::min<size_t>(size_t(std::max(target.Cores, 1)), std::max<size_t>(count, 1)));
    conversion->Encoded.assign(count, EncodedItem{});
    conversion->Readers.assign(size_t(pagesAtOnce), nullptr);
    conversion->Readers[0] = reader;
    std::vector<uint64_t> sizes;
    for (const Item& item : conversion->Items) {
        const ArchivePage& page = conversion->Pages[item.Position].Page;
        sizes.push_back((uint64_t(page.Width) * page.Bits + 7) / 8 * page.Height);
    }
    conversion->Pipeline = StartPages(sizes, {pagesAtOnce, RawBytesInFlight}, [conversion, &source](uint32_t index, int worker) {
        EncodedItem* encoded = &conversion->Encoded[index];
        pcxread*& own = conversion->Readers[size_t(worker)];
        if (own == nullptr) {
            const LibraryInput input = OpenLibraryInput(source, *conversion->Target->Options);
            if (input.Reader == nullptr) {
                encoded->Failure = input.Error;
                return;
            }
            own = input.Reader;
        }
        EncodeItem(*conversion, conversion->Items[index], own, encoded);
    });
}

void StopItems(Conversion* conversion)
{
    if (conversion->Pipeline == nullptr)
        return;
    uint32_t begun = 0;
    StopPages(conversion->Pipeline, &begun);
    conversion->Pipeline = nullptr;
    for (size_t r = 1; r < conversion->Readers.size(); ++r)
        pcxread_close(conversion->Readers[r]);
    conversion->Encoded.clear();
}

void ShowPage(Conversion* conversion, size_t position)
{
    const DocumentTarget& target = *conversion->Target;
    if (conversion->Pages.size() > 1)
        ShowProgress(target.Messages, target.InputName + ": page " + std::to_string(position + 1) +
                                          " of " + std::to_string(conversion->Pages.size()));
}

// Waits for the next item in order, says its page's warnings and gives it; null with
// conversion's Failure (or Refused, the warnings said) when it cannot go in.
EncodedItem* TakeItem(Conversion* conversion)
{
    uint32_t index = 0;
    if (!TakeNextPage(conversion->Pipeline, &index))
        return nullptr;
    ++conversion->Taken;
    const Item& item = conversion->Items[index];
    EncodedItem* encoded = &conversion->Encoded[index];
    const DocumentTarget& target = *conversion->Target;
    const uint32_t number = conversion->Pages[item.Position].Index + 1;
    if (item.Part == PdfPart::Image)
        ShowPage(conversion, item.Position);
    if (!encoded->Failure.empty()) {
        conversion->FailedPage = number;
        conversion->Failure = encoded->Failure;
        return nullptr;
    }
    const bool strict = target.Options->Strict;
    for (const std::string& warning : encoded->Warnings)
        ReportWarning(target.Messages, target.InputName, int(number), warning, strict);
    if (strict && !encoded->Warnings.empty()) {
        conversion->Refused = true;
        return nullptr;
    }
    return encoded;
}

bool WriteTiffPages(Conversion* conversion, const std::string& path)
{
    uint64_t worst = 0;
    for (const DocumentPage& page : conversion->Pages)
        worst += TiffWorstBytes(page.Page, conversion->Compression);
    TiffDocument* document = BeginTiff(path, worst >= ClassicTiffLimit, &conversion->Failure);
    if (document == nullptr)
        return false;
    const uint32_t total = uint32_t(conversion->Pages.size());
    for (size_t position = 0; position < conversion->Pages.size(); ++position) {
        EncodedItem* encoded = TakeItem(conversion);
        if (encoded == nullptr ||
            !AppendTiffPage(document, encoded->Tiff, uint32_t(position + 1), total, &conversion->Failure)) {
            if (conversion->FailedPage == 0)
                conversion->FailedPage = conversion->Pages[position].Index + 1;
            AbandonTiff(document);
            return false;
        }
        *encoded = EncodedItem{};               // appended: its bytes go
    }
    return FinishTiff(document, &conversion->Failure);
}

// The PDF writer's source: the next item, which is the one it asks for as long as qpdf writes
// the streams in the order Items lists them (tested); otherwise the item is encoded here, on a
// reader of its own.
bool EncodePdfStream(void* context, uint32_t position, PdfPart part, PdfEncodedStream* stream,
                     std::string* error)
{
    Conversion* conversion = static_cast<Conversion*>(context);
    const uint32_t next = conversion->Taken;
    if (next < conversion->Items.size() && conversion->Items[next].Position == position &&
        conversion->Items[next].Part == part) {
        EncodedItem* encoded = TakeItem(conversion);
        if (encoded == nullptr) {
            *error = conversion->Failure;
            return false;
        }
        *stream = std::move(encoded->Pdf);
        *encoded = EncodedItem{};
        return true;
    }
    *error = "the PDF writer asked for page " + std::to_string(conversion->Pages[position].Index + 1) +
             "'s streams out of their order";
    conversion->Failure = *error;
    return false;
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
    conversion.Target = &target;
    conversion.Compression = compression;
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
    // The streams in the order the writer takes them: qpdf writes every page's picture, then
    // the RGBA pages' masks.
    for (size_t position = 0; position < conversion.Pages.size(); ++position)
        conversion.Items.push_back({position, PdfPart::Image});
    for (size_t position = 0; position < conversion.Pages.size(); ++position)
        if (target.Format == DocumentFormat::Pdf && conversion.Pages[position].Page.Kind == PCXREAD_KIND_RGBA)
            conversion.Items.push_back({position, PdfPart::Mask});
    StartItems(&conversion, reader, *target.Source);
    bool written = false;
    if (target.Format == DocumentFormat::Tiff) {
        // libtiff opens the temporary file again by its name, to read back what it wrote;
        // the handle BeginOutput made writes nothing.
        written = WriteTiffPages(&conversion, file.TempPath);
    } else {
        written = WritePdfPages(&conversion, file.File);
    }
    StopItems(&conversion);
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
