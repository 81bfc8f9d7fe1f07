// The TIFF and PDF writers as convert reaches them: built into objects of their own, which bring
// libtiff and qpdf's library with them, and loaded from pcxhost's private library directory only
// when a run asks for a TIFF or a PDF. Every other run (PNG, netpbm, check, info, trace) starts
// without loading either library, whose start-up would otherwise be most of a small conversion.
// The TIFF object encodes the pages of both formats; the PDF object is the PDF document alone,
// so that a PDF run can load qpdf's library while its first pages are encoded.
#pragma once

#include "pdf_writer.h"
#include "tiff_writer.h"

#include <cstdint>
#include <string>

namespace pcxhost {

enum class DocumentFormat;          // convert_document.h's: the object needs no more of convert

// A writer object's entry points, one row per writer call convert makes, each of the type the
// writer declares (so the two sides cannot drift). The object and pcxhost come from one build:
// a table of another size or version is refused rather than called.
struct DocumentWriters {
    uint32_t StructSize;            // sizeof(DocumentWriters) where the object was built
    const char* Version;            // PCXHOST_VERSION of the object's build
    // Pages and the TIFF document: the TIFF object's (libtiff), which PDF runs load for their
    // pages too (a 1-bit picture is the TIFF writer's G4 strip); null in the PDF object's table
    decltype(&pcxhost::ParseTiffCompression) ParseTiffCompression;
    decltype(&pcxhost::ArchivePageOf) ArchivePageOf;
    decltype(&pcxhost::BeginTiffPage) BeginTiffPage;
    decltype(&pcxhost::WriteTiffRow) WriteTiffRow;
    decltype(&pcxhost::FinishTiffPage) FinishTiffPage;
    decltype(&pcxhost::AbandonTiffPage) AbandonTiffPage;
    decltype(&pcxhost::TiffWorstBytes) TiffWorstBytes;
    decltype(&pcxhost::BeginTiff) BeginTiff;
    decltype(&pcxhost::AppendTiffPage) AppendTiffPage;
    decltype(&pcxhost::FinishTiff) FinishTiff;
    decltype(&pcxhost::AbandonTiff) AbandonTiff;
    decltype(&pcxhost::BeginPdfPage) BeginPdfPage;
    decltype(&pcxhost::WritePdfRow) WritePdfRow;
    decltype(&pcxhost::FinishPdfPage) FinishPdfPage;
    decltype(&pcxhost::AbandonPdfPage) AbandonPdfPage;
    // The PDF document: the PDF object's alone (qpdf's library); null in the TIFF object's table
    decltype(&pcxhost::WritePdf) WritePdf;
};

// The one symbol a writer object exports: its table, which lives as long as the process.
using DocumentWritersEntry = const DocumentWriters* (*)();
constexpr const char DocumentWritersSymbol[] = "pcxhost_document_writers";

// The two objects: pcxhost-tiff.so (every page encoder, the TIFF document) and pcxhost-pdf.so
// (the PDF document).
enum class WriterObject { Tiff, Pdf };

const char* WriterObjectFile(WriterObject object);

// The lines below name the run's output format (format), which is not always the object's:
// "PDF output needs pcxhost-tiff.so, which ...".

// Whether the object's file is where pcxhost looks for it, without loading it; false with the
// line to show.
bool WriterObjectInstalled(WriterObject object, DocumentFormat format, std::string* error);

// The object's writers, loading it on first use: once a process, whichever thread asks first
// (it stays loaded: libtiff and qpdf keep state of their own until exit; a failure stays, too).
// The object is looked for only in pcxhost's private library directory, found from the
// executable's own path, never from the current directory, the environment or an input. Null
// with the line to show when it is not installed or cannot be loaded.
const DocumentWriters* LoadWriterObject(WriterObject object, DocumentFormat format, std::string* error);

} // namespace pcxhost
