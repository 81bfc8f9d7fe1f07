// ConvertDocument: first every selected page's description is asked for, and the pages that
// cannot be written are left out (or, with --strict, the file is refused); then the file is
// made under a temporary name, each page decoded row by row into its encoder and the encoded
// page appended in page order. The pages are encoded side by side where the target allows
// (SideBySide), so a few encoded pages wait for their turn; else one after another, one
// page's encoded bytes held at a time.
#include "convert_document.h"

#include "output_file.h"
#include "page_pipeline.h"

#if PCXHOST_ARCHIVE
#include "document_writers.h"
#endif

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <functional>
#include <memory>

namespace pcxhost {

#if !PCXHOST_ARCHIVE

bool DocumentsBuiltIn() { return false; }

bool DocumentWritersReady(DocumentFormat, bool, std::string*) { return true; }

void DeferPdfWriter(DeferredPdfWriter*, Reporter*) {}

bool SettlePdfWriter(DeferredPdfWriter*) { return true; }

DocumentResult ConvertDocument(pcxread*, const DocumentTarget& target)
{
    ReportFile(target.Messages, target.InputName,
               "this pcxhost was built without TIFF and PDF output");
    return {false, true};
}

#else

bool DocumentsBuiltIn() { return true; }

bool DocumentWritersReady(DocumentFormat format, bool deferPdf, std::string* error)
{
    if (format == DocumentFormat::Tiff)
        return LoadWriterObject(WriterObject::Tiff, format, error) != nullptr;
    if (!WriterObjectInstalled(WriterObject::Pdf, format, error))
        return false;
    if (!deferPdf && LoadWriterObject(WriterObject::Pdf, format, error) == nullptr)
        return false;
    if (LoadWriterObject(WriterObject::Tiff, format, error) != nullptr)
        return true;
    // No page can be encoded: nothing to load the PDF object beside, and its line comes first.
    std::string pdf;
    if (deferPdf && LoadWriterObject(WriterObject::Pdf, format, &pdf) == nullptr)
        *error = pdf;
    return false;
}

void DeferPdfWriter(DeferredPdfWriter* deferred, Reporter* messages)
{
    *deferred = {};
    deferred->Messages = messages;
    std::lock_guard<std::mutex> hold(messages->Lock);
    messages->Kept = &deferred->Held;
}

bool SettlePdfWriter(DeferredPdfWriter* deferred)
{
    if (deferred->Settled)
        return deferred->Loaded;
    deferred->Settled = true;
    deferred->Loaded = LoadWriterObject(WriterObject::Pdf, DocumentFormat::Pdf, &deferred->Error) != nullptr;
    if (deferred->Loaded)
        ReleaseKeptLines(deferred->Messages);
    return deferred->Loaded;
}

namespace {

const char* FormatName(DocumentFormat format) { return format == DocumentFormat::Tiff ? "TIFF" : "PDF"; }

// A page that goes into the file.
struct DocumentPage {
    uint32_t Index;                 // in the input, from 0
    ArchivePage Page;
};

// The row callback's state: one page into whichever encoder.
struct PageRows {
    const DocumentWriters* Writers;
    TiffPageEncoder* Tiff;
    PdfPageEncoder* Pdf;
    const ArchivePage* Page;
    std::string Error;
};

int TakeRow(void* context, uint32_t, const uint8_t* row, size_t)
{
    PageRows* rows = static_cast<PageRows*>(context);
    const bool written = rows->Tiff != nullptr ? rows->Writers->WriteTiffRow(rows->Tiff, row, &rows->Error)
                                               : rows->Writers->WritePdfRow(rows->Pdf, row, &rows->Error);
    return written ? 0 : 1;
}

// A whole conversion's state, shared with the PDF writer's stream source.
struct Conversion {
    const DocumentWriters* Writers; // the TIFF object's: every page's encoders
    pcxread* Reader;
    const DocumentTarget* Target;
    std::vector<DocumentPage> Pages;
    std::string Failure;            // why the file was not made (said once)
    uint32_t FailedPage;            // the page number it names, 0 for none
    bool Refused;                   // a page's warnings failed it (--strict): already said
    bool WriterMissing;             // the deferred PDF object could not be loaded: said by the run
    // Where the pages' TIFF strips and G4 bands are compressed: the run's pool, where the pages
    // are encoded side by side or a page has more than one core; no pool: on the caller's thread.
    PieceShare Strips;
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

// Pages encoded side by side, each on a worker with a reader of its own over the input and a
// conversion of its own (the one page, its warnings kept in Lines), taken in page order so
// that the file and the messages are those of one page after another. Waiting for their turn:
// at most twice PagesAtOnce encoded pages, and no more than WaitingBytes of raw page (one page
// of any size may always be encoded). Their pieces (strips, G4 bands, PDF Flate groups) are
// compressed in the run's pool, each page's at its position in the queue, by the workers
// themselves while their pages wait, by the workers left without a page (the last round's) and
// by the pool's threads on the cores the workers leave; each page has at most 8 strips or bands
// waiting. The thread that takes the pages compresses them too, while it waits for the next.
constexpr uint64_t WaitingBytes = uint64_t(256) << 20;

struct EncodedPage {
    DocumentTarget Target;          // the file's, with Messages below
    Reporter Messages;
    std::vector<std::string> Lines;
    Conversion Alone;               // the one page: Pages[0]
    bool Good;
    TiffEncodedPage Tiff;
    PdfEncodedStream Pdf;
    PieceLoan Encoded;              // ended once the page is (or failed)
};

struct SideBySide {
    std::vector<std::unique_ptr<EncodedPage>> Slots;
    std::vector<pcxread*> Readers;  // one per worker, opened as it starts
    PagePipeline* Pipeline;         // null: the pages are encoded one after another
    PiecePool* Pool;                // the run's, or (none given) one of the file's cores
    PiecePool* OwnPool;
    int Held;                       // cores of Pool kept by the workers and the writing thread
    PieceLoan Loan;                 // of the workers left without a page, to Pool
    size_t Taken;                   // pages taken in order
};

using EncodeAlone = std::function<bool(EncodedPage* slot)>;

// Page item on worker, with the worker's reader (opened on its first page).
void EncodeOnWorker(SideBySide* side, const EncodeAlone& encode, const DocumentTarget& target,
                    uint32_t item, int worker)
{
    EncodedPage& slot = *side->Slots[item];
    pcxread*& reader = side->Readers[size_t(worker)];
    if (reader == nullptr) {
        const LibraryInput input = OpenLibraryInput(*target.Source, *target.Options);
        if (input.Reader == nullptr) {
            slot.Alone.Failure = input.Error;
            slot.Alone.FailedPage = slot.Alone.Pages[0].Index + 1;
            return;
        }
        reader = input.Reader;
    }
    slot.Alone.Reader = reader;
    slot.Good = encode(&slot);
}

// Starts encoding the conversion's pages side by side, where the target allows. writerCore:
// the calling thread, which writes the document, has work of its own for each page as it
// comes, and keeps a core for it (where there are more than two) rather than wait for one.
void StartSideBySide(Conversion* conversion, SideBySide* side, EncodeAlone encode, bool writerCore)
{
    const DocumentTarget& target = *conversion->Target;
    const size_t pages = conversion->Pages.size();
    side->Pipeline = nullptr;
    if (target.PagesAtOnce < 2 || pages < 2 || target.Source == nullptr)
        return;
    // The pages at once and the threads each would have had: the file's cores.
    int cores = target.PagesAtOnce * std::max(target.Png.Threads, 1);
    const bool writerHeld = writerCore && cores > 2;
    if (writerHeld)
        --cores;
    const int atOnce = std::min(target.PagesAtOnce, cores);
    side->Pool = target.Png.Share.Pool;
    if (side->Pool == nullptr)
        side->Pool = side->OwnPool = StartPiecePool(cores + (writerHeld ? 1 : 0));
    side->Held = atOnce + (writerHeld ? 1 : 0);
    HoldPoolCores(side->Pool, side->Held);
    std::vector<uint64_t> sizes;
    for (size_t position = 0; position < pages; ++position) {
        const ArchivePage& page = conversion->Pages[position].Page;
        sizes.push_back((uint64_t(page.Width) * page.Bits + 7) / 8 * page.Height);
        side->Slots.push_back(std::make_unique<EncodedPage>());
        EncodedPage& slot = *side->Slots.back();
        slot.Target = target;
        slot.Target.Messages = &slot.Messages;
        slot.Messages.Quiet = target.Messages->Quiet;
        slot.Messages.Kept = &slot.Lines;
        slot.Alone.Writers = conversion->Writers;
        slot.Alone.Target = &slot.Target;
        slot.Alone.Pages = {conversion->Pages[position]};
        slot.Target.Png.Share = {side->Pool, uint32_t(position)};
        slot.Alone.Strips = slot.Target.Png.Share;
    }
    side->Readers.assign(size_t(atOnce), nullptr);
    const IdleThreads idle = {[side] { LendThread(side->Pool, &side->Loan); },
                              [side] { EndLoan(side->Pool, &side->Loan); }};
    side->Pipeline = StartPages(
        sizes, {atOnce, WaitingBytes},
        [side, encode, &target](uint32_t item, int worker) {
            EncodeOnWorker(side, encode, target, item, worker);
            EndLoan(side->Pool, &side->Slots[item]->Encoded);
        },
        idle);
}

// The next page in order with its warnings said, or null with its failure made the
// conversion's.
EncodedPage* TakeSideBySide(Conversion* conversion, SideBySide* side)
{
    uint32_t item = 0;
    // Until the page is encoded this thread compresses strips (the page's own, first of all).
    if (side->Taken < side->Slots.size())
        LendThread(side->Pool, &side->Slots[side->Taken]->Encoded);
    ++side->Taken;
    if (!TakeNextPage(side->Pipeline, &item))
        return nullptr;
    EncodedPage* slot = side->Slots[item].get();
    ShowKeptLines(conversion->Target->Messages, slot->Lines);
    if (slot->Good)
        return slot;
    conversion->Failure = slot->Alone.Failure;
    conversion->FailedPage = slot->Alone.FailedPage;
    conversion->Refused = slot->Alone.Refused;
    return nullptr;
}

void StopSideBySide(SideBySide* side)
{
    if (side->Pipeline == nullptr)
        return;
    uint32_t begun = 0;
    StopPages(side->Pipeline, &begun);
    side->Pipeline = nullptr;
    for (pcxread* reader : side->Readers)
        pcxread_close(reader);
    side->Readers.clear();
    HoldPoolCores(side->Pool, -side->Held);
    StopPiecePool(side->OwnPool);                   // after every page's encoder
    side->Pool = side->OwnPool = nullptr;
}

// Page position's rows into TIFF strips. False with the conversion's Failure set.
bool EncodeTiffPage(Conversion* conversion, size_t position, TiffCompression compression,
                    TiffEncodedPage* encoded)
{
    PageRows rows = {};
    rows.Writers = conversion->Writers;
    rows.Page = &conversion->Pages[position].Page;
    // A page's strips share the cores its pages at once leave it, as its PNG pieces do.
    rows.Tiff = conversion->Writers->BeginTiffPage(*rows.Page, compression, &conversion->Failure,
                                                   conversion->Target->Png.Threads, conversion->Strips);
    bool good = rows.Tiff != nullptr && DecodeInto(conversion, position, &rows, true);
    if (good) {
        good = conversion->Writers->FinishTiffPage(rows.Tiff, encoded, &conversion->Failure);
        rows.Tiff = nullptr;
    }
    conversion->Writers->AbandonTiffPage(rows.Tiff);
    return good;
}

bool WriteTiffPages(Conversion* conversion, const std::string& path, TiffCompression compression)
{
    uint64_t worst = 0;
    for (const DocumentPage& page : conversion->Pages)
        worst += conversion->Writers->TiffWorstBytes(page.Page, compression);
    TiffDocument* document = conversion->Writers->BeginTiff(path, worst >= ClassicTiffLimit, &conversion->Failure);
    if (document == nullptr)
        return false;
    SideBySide side = {};
    StartSideBySide(conversion, &side, [compression](EncodedPage* slot) {
        return EncodeTiffPage(&slot->Alone, 0, compression, &slot->Tiff);
    }, false);
    const uint32_t total = uint32_t(conversion->Pages.size());
    for (size_t position = 0; position < conversion->Pages.size(); ++position) {
        ShowPage(conversion, position);
        const DocumentPage& page = conversion->Pages[position];
        TiffEncodedPage alone;
        const TiffEncodedPage* encoded = &alone;
        bool good;
        EncodedPage* slot = nullptr;
        if (side.Pipeline != nullptr) {
            slot = TakeSideBySide(conversion, &side);
            good = slot != nullptr;
            encoded = good ? &slot->Tiff : nullptr;
        } else {
            good = EncodeTiffPage(conversion, position, compression, &alone);
        }
        if (good) {
            good = conversion->Writers->AppendTiffPage(document, *encoded, uint32_t(position + 1), total, &conversion->Failure);
        }
        if (slot != nullptr)
            slot->Tiff = {};                // appended: its strips are no longer held
        if (!good) {
            conversion->FailedPage = page.Index + 1;
            StopSideBySide(&side);
            conversion->Writers->AbandonTiff(document);
            return false;
        }
    }
    StopSideBySide(&side);
    return conversion->Writers->FinishTiff(document, &conversion->Failure);
}

// Part of page position as its PDF stream. False with the conversion's Failure set.
bool EncodePdfPart(Conversion* conversion, size_t position, PdfPart part, PdfEncodedStream* stream,
                   std::string* error)
{
    const DocumentPage& page = conversion->Pages[position];
    PageRows rows = {};
    rows.Writers = conversion->Writers;
    rows.Page = &page.Page;
    rows.Pdf = conversion->Writers->BeginPdfPage(page.Page, part, conversion->Target->Png, error, conversion->Strips);
    if (rows.Pdf == nullptr) {
        conversion->FailedPage = page.Index + 1;
        conversion->Failure = *error;
        return false;
    }
    // An RGBA page's mask is its second decode: its warnings were said with the first.
    if (!DecodeInto(conversion, position, &rows, part == PdfPart::Image)) {
        conversion->Writers->AbandonPdfPage(rows.Pdf);
        *error = conversion->Failure;
        return false;
    }
    if (!conversion->Writers->FinishPdfPage(rows.Pdf, stream, error)) {
        conversion->FailedPage = page.Index + 1;
        conversion->Failure = *error;
        return false;
    }
    return true;
}

struct PdfSource {
    Conversion* Of;
    SideBySide Side;                // the pictures, side by side where they may be
};

// The PDF writer's source, asked for the pictures in page order, then the soft masks: each
// picture as its worker encoded it (or encoded now, one after another), each mask by decoding
// its page again.
bool EncodePdfStream(void* context, uint32_t position, PdfPart part, PdfEncodedStream* stream,
                     std::string* error)
{
    PdfSource* source = static_cast<PdfSource*>(context);
    Conversion* conversion = source->Of;
    if (part == PdfPart::Image)
        ShowPage(conversion, position);
    if (part != PdfPart::Image || source->Side.Pipeline == nullptr)
        return EncodePdfPart(conversion, position, part, stream, error);
    EncodedPage* slot = TakeSideBySide(conversion, &source->Side);
    if (slot == nullptr) {
        *error = conversion->Failure;
        return false;
    }
    assert(slot->Alone.Pages[0].Index == conversion->Pages[position].Index);   // asked in order
    *stream = std::move(slot->Pdf);
    slot->Pdf = {};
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
    PdfSource source = {conversion, {}};
    // qpdf writes each picture as it comes, on this thread, and digests it for the /ID (a fax
    // page: 0.2 ms of the thread's time): a core is kept for that (20-page fax on 15 cores:
    // 4% sooner); a TIFF page's append is a copy, and is not given one.
    StartSideBySide(conversion, &source.Side, [](EncodedPage* slot) {
        std::string reason;
        return EncodePdfPart(&slot->Alone, 0, PdfPart::Image, &slot->Pdf, &reason);
    }, true);
    // The document's object, when the run left it to the conversion, is loaded now, while the
    // page workers (all started: the loader's lock would hold up the making of a thread) encode
    // the first pages; the document needs it first for the first page's picture. On one core
    // there is nothing to load it beside, and it is loaded here all the same.
    const DocumentTarget& target = *conversion->Target;
    const bool ready = target.Deferred == nullptr || SettlePdfWriter(target.Deferred);
    const DocumentWriters* document =
        ready ? LoadWriterObject(WriterObject::Pdf, DocumentFormat::Pdf, &error) : nullptr;
    if (document == nullptr) {
        StopSideBySide(&source.Side);
        conversion->WriterMissing = !ready;
        conversion->Failure = error;
        return false;
    }
    const bool written = document->WritePdf(out, pages, EncodePdfStream, &source, PdfSettingsNow(), &error);
    StopSideBySide(&source.Side);
    if (written)
        return true;
    if (conversion->Failure.empty() && !conversion->Refused)
        conversion->Failure = "cannot write PDF: " + error;
    return false;
}

// The page's description, or why it cannot go into the file.
bool DescribePage(const DocumentWriters* writers, pcxread* reader, uint32_t index,
                  const DocumentTarget& target, TiffCompression compression, ArchivePage* page,
                  std::string* reason)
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
    *page = writers->ArchivePageOf(info, PageResolution(info, target.Options->Dpi));
    if (target.Format == DocumentFormat::Tiff && compression == TiffCompression::G4 &&
        page->Kind != PCXREAD_KIND_MONO) {
        *reason = "G4 is for 1-bit black and white pages; give --tiff-compression deflate, lzw or none";
        return false;
    }
    return true;
}

} // namespace

// A TIFF for standard output: libtiff seeks in what it writes, so the file is made in the
// temporary directory (removed on an interrupt, as every temporary output is) and copied out.
bool WriteTiffThroughScratch(Conversion* conversion, TiffCompression compression, std::FILE* out)
{
    std::error_code failed;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(failed);
    OutputFile scratch;
    if (failed) {
        conversion->Failure = "no temporary directory: " + failed.message();
        return false;
    }
    if (!BeginOutput((directory / "pcxhost-stdout.tif").string(), &scratch, &conversion->Failure))
        return false;
    bool written = WriteTiffPages(conversion, scratch.TempPath, compression);
    std::FILE* in = written ? std::fopen(scratch.TempPath.c_str(), "rb") : nullptr;
    if (written && in == nullptr) {
        conversion->Failure = "cannot read the temporary TIFF back";
        written = false;
    }
    char buffer[1 << 16];
    for (size_t got; in != nullptr && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        if (std::fwrite(buffer, 1, got, out) != got) {
            conversion->Failure = std::string("cannot write: ") + std::strerror(errno);
            written = false;
            break;
        }
    }
    if (in != nullptr)
        std::fclose(in);
    AbandonOutput(&scratch);
    return written;
}

DocumentResult ConvertDocument(pcxread* reader, const DocumentTarget& target)
{
    const CommonOptions& options = *target.Options;
    std::string loadError;
    const DocumentWriters* writers = LoadWriterObject(WriterObject::Tiff, target.Format, &loadError);
    if (writers == nullptr) {
        ReportFile(target.Messages, target.InputName, loadError);
        return {false, true};
    }
    TiffCompression compression = TiffCompression::Default;
    if (!options.TiffCompression.empty())
        writers->ParseTiffCompression(options.TiffCompression, &compression);
    Conversion conversion = {};
    conversion.Writers = writers;
    conversion.Reader = reader;
    conversion.Target = &target;
    if (target.Png.Threads > 1)
        conversion.Strips = {target.Png.Share.Pool, 0};
    std::vector<uint32_t> leftOut;
    for (const uint32_t index : target.Pages) {
        DocumentPage page = {index, {}};
        std::string reason;
        if (DescribePage(writers, reader, index, target, compression, &page.Page, &reason)) {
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
    if (target.Format == DocumentFormat::Tiff && file.File == stdout) {
        written = WriteTiffThroughScratch(&conversion, compression, stdout);
    } else if (target.Format == DocumentFormat::Tiff) {
        // libtiff opens the temporary file again by its name, to read back what it wrote;
        // the handle BeginOutput made writes nothing.
        written = WriteTiffPages(&conversion, file.TempPath, compression);
    } else {
        written = WritePdfPages(&conversion, file.File);
    }
    ShowProgress(target.Messages, "");
    if (!written) {
        AbandonOutput(&file);
        if (conversion.WriterMissing)
            return {false, true};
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
