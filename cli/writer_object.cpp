// The table a writer object gives pcxhost: its one exported symbol. Built twice, into the TIFF
// object (libtiff alone) and, with PCXHOST_WRITER_PDF, into the PDF object (qpdf's library too);
// the PDF object's PNG encoder and both objects' piece pool are pcxhost's own, which pcxhost
// exports to them.
#include "document_writers.h"

namespace {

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
#if PCXHOST_WRITER_PDF
    pcxhost::BeginPdfPage,
    pcxhost::WritePdfRow,
    pcxhost::FinishPdfPage,
    pcxhost::AbandonPdfPage,
    pcxhost::WritePdf,
#else
    nullptr, nullptr, nullptr, nullptr, nullptr,
#endif
};

} // namespace

extern "C" __attribute__((visibility("default"))) const pcxhost::DocumentWriters* pcxhost_document_writers()
{
    return &Writers;
}
