// pcxhost convert into one multi-page file: the selected pages of an input, in order, as one
// TIFF or PDF. Pages that cannot be read are left out before anything is written (and said);
// a page that fails while the file is written, or any warning with --strict, leaves no file.
#pragma once

#include "commands.h"
#include "page_resolution.h"

#include <pcxread/pcxread.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pcxhost {

enum class DocumentFormat { Tiff, Pdf };

struct DeferredPdfWriter;

struct DocumentTarget {
    const CommonOptions* Options;
    Reporter* Messages;
    std::string InputName;          // as messages name it
    std::string OutputName;         // the asked name, or "-" for standard output (PDF only)
    DocumentFormat Format;
    std::vector<uint32_t> Pages;    // indices from 0, in the order they are written
    PngSettings Png;                // the PDF's Flate streams; Share.Pool: the run's, for every piece
    // Pages encoded side by side, each by a reader of its own opened over Source; they go into
    // the file in order all the same. 1 (or no Source): one after another.
    int PagesAtOnce;
    const InputSource* Source;
    // Non-null: the PDF document's object is loaded by the conversion, once its pages are on
    // their way (SettlePdfWriter); null: it was loaded before the run.
    DeferredPdfWriter* Deferred;
};

struct DocumentResult {
    bool Written;                   // the file took its name
    bool Failed;                    // a page or the file failed (exit status 1)
};

// Whether this pcxhost writes TIFF and PDF (the Windows build has neither library).
bool DocumentsBuiltIn();

// Loads the writers of format, so that a run can say once, before any file, that they are
// missing; false with that line. True where they are not built in (ConvertDocument says so).
// PDF needs both objects, the PDF one named first when both fail; deferPdf: the PDF document's
// object is only looked for here, and loaded later (DeferredPdfWriter).
bool DocumentWritersReady(DocumentFormat format, bool deferPdf, std::string* error);

// A PDF run whose document object (qpdf's library, 2 ms of loading) is loaded while its first
// pages are already decoded and encoded. Until it is loaded, every line of the run's messages
// waits in Held, so that an object that cannot be loaded is said alone, as if it had been
// loaded before any file was read: the run then writes nothing and shows none of them.
struct DeferredPdfWriter {
    Reporter* Messages;
    std::vector<std::string> Held;  // Messages' Kept while it is not loaded
    bool Settled;
    bool Loaded;
    std::string Error;              // the line to show when it could not be loaded
};
void DeferPdfWriter(DeferredPdfWriter* deferred, Reporter* messages);
// Loads the object unless that was done; loaded, the held lines are shown and the next go out
// as they come; else they are kept back for good. True when loaded.
bool SettlePdfWriter(DeferredPdfWriter* deferred);

DocumentResult ConvertDocument(pcxread* reader, const DocumentTarget& target);

} // namespace pcxhost
