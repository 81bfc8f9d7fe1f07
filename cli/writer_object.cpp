// The table a writer object gives pcxhost: its one exported symbol. Built twice, into the TIFF
// object (libtiff: every page encoder and the TIFF document; its PDF pictures' PNG encoder and
// its piece pool are pcxhost's own, which pcxhost exports to it) and, with PCXHOST_WRITER_PDF,
// into the PDF object (qpdf's library: the PDF document alone).
#include "document_writers.h"

namespace {

#if PCXHOST_WRITER_PDF
constexpr pcxhost::DocumentWriters Writers = [] {
    pcxhost::DocumentWriters table = {};        // the pages' rows: the TIFF object's
    table.StructSize = sizeof(pcxhost::DocumentWriters);
    table.Version = PCXHOST_VERSION;
    table.WritePdf = pcxhost::WritePdf;
    return table;
}();
#else
constexpr pcxhost::DocumentWriters Writers = {
    sizeof(pcxhost::DocumentWriters),
    PCXHOST_VERSION,
    pcxhost::ParseTiffCompression,
    pcxhost::ArchivePageOf,
    pcxhost::BeginTiffPage,
    pcxhost::WriteTiffRow,
    pcxhost::FinishTiffPage,
    pcxhost::AbandonTiffPage,
    pcxhost::TiffWorstBytes,
    pcxhost::BeginTiff,
    pcxhost::AppendTiffPage,
    pcxhost::FinishTiff,
    pcxhost::AbandonTiff,
    pcxhost::BeginPdfPage,
    pcxhost::WritePdfRow,
    pcxhost::FinishPdfPage,
    pcxhost::AbandonPdfPage,
    nullptr,
};
#endif

} // namespace

extern "C" __attribute__((visibility("default"))) const pcxhost::DocumentWriters* pcxhost_document_writers()
{
    return &Writers;
}
