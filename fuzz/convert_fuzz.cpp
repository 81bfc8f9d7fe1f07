// A file as `pcxhost convert` takes it: identified by content, each page described and its rows
// read by the host's page reader (the limits, the truncation counts, the refusal reasons) and
// streamed row by row into a PNG file through the temporary-then-rename output. The input is
// the file's bytes alone.
#include "fuzz_host.h"

#include "page_reader.h"
#include "png_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace fuzzhost;

// Where the PNG files go: one directory per process, removed at exit.
const std::string& OutputDirectory()
{
    static const std::string dir = [] {
        char name[] = "/tmp/pcxfuzz-convert-XXXXXX";
        if (mkdtemp(name) == nullptr)
            Broken("cannot make a directory for the PNG files");
        return std::string(name);
    }();
    static const bool removeAtExit = [] {
        std::atexit([] { rmdir(dir.c_str()); });
        return true;
    }();
    (void)removeAtExit;
    return dir;
}

struct PageRows {
    const pcxhost::PngPage* Shape;
    pcxhost::PngStream* Png;        // null in the pass that only looks for the highest index
    uint32_t RowBytes;              // as the page's description announces them
    uint32_t HighestIndex;
    uint32_t Rows;
    std::string Error;
};

bool TakeRow(void* context, uint32_t y, const uint8_t* row, size_t bytes)
{
    PageRows* rows = static_cast<PageRows*>(context);
    Check(y == rows->Rows++, "rows out of order");
    Check(bytes == rows->RowBytes, "a row of another length than announced");
    if (rows->Shape->ImageFlags == ImagePalette) {
        const uint32_t highest =
            pcxhost::HighestIndexInRow(row, rows->Shape->Width, rows->Shape->PixelBits);
        rows->HighestIndex = highest > rows->HighestIndex ? highest : rows->HighestIndex;
    }
    return rows->Png == nullptr || pcxhost::WritePngStreamRow(rows->Png, row, &rows->Error);
}

void ConvertPage(pcxhost::PageReader* reader, uint32_t index)
{
    pcxhost::PageDescription page;
    std::string reason;
    if (pcxhost::DescribePage(reader, index, &page, &reason) != pcxhost::ReadStatus::Ok) {
        Check(!reason.empty() && reason.find('\n') == std::string::npos, "a refusal without a line");
        return;
    }
    if (!page.Unserved.empty())
        return;
    pcxhost::PngPage shape = {};
    shape.ImageFlags = page.Header.ImageFlags;
    shape.PixelBits = page.Header.PixelBits;
    shape.Width = uint32_t(page.Header.ImageWidth);
    shape.Lines = page.Lines;
    shape.Palette = page.Palette.data();
    shape.PaletteEntries = page.Palette.size();
    PageRows rows = {&shape, nullptr, page.RowBytes, 0, 0, ""};
    pcxhost::RowCounts counts = {};
    const bool shortPalette = shape.ImageFlags == ImagePalette && shape.PaletteEntries > 0 &&
                              shape.PaletteEntries < (size_t(1) << shape.PixelBits);
    if (shortPalette) {
        if (pcxhost::ReadPageRows(reader, index, TakeRow, &rows, nullptr, &counts, &reason) !=
            pcxhost::ReadStatus::Ok)
            return;
        Check(rows.Rows == page.Lines, "fewer rows than lines");
        shape.HighestIndex = rows.HighestIndex;
    }
    const std::string path = OutputDirectory() + "/page.png";
    std::string error;
    rows.Png = pcxhost::BeginPngStream(shape, path, &error);
    if (rows.Png == nullptr)
        return;
    rows.Rows = 0;
    const pcxhost::ReadStatus status =
        pcxhost::ReadPageRows(reader, index, TakeRow, &rows, nullptr, &counts, &reason);
    if (status != pcxhost::ReadStatus::Ok) {
        pcxhost::AbandonPngStream(rows.Png);
        return;
    }
    Check(rows.Rows == page.Lines, "fewer rows than lines");
    Check(counts.Delivered + counts.Cut + counts.Missing == page.Lines && counts.Cut <= 1,
          "row counts");
    if (pcxhost::FinishPngStream(rows.Png, true, &error))
        Check(std::remove(path.c_str()) == 0, "the PNG file is not where it was written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint16_t fileId = pcxhost::IdentifyFormat(data, uint32_t(size));
    if (fileId == 0)
        return 0;       // convert refuses it before any module call
    pcxhost::MemoryStream stream;
    pcxhost::InitMemoryStream(data, size, &stream);
    pcxhost::ReaderSetup setup = {};
    setup.FileId = fileId;
    setup.DeliverRgba = true;       // as pcxread asks
    // Small enough that every input runs in milliseconds; the default limits have tests of their own.
    setup.Limits.MaxPixels = uint64_t(1) << 22;
    setup.Limits.MaxPages = 16;
    pcxhost::PageReader reader;
    pcxhost::OpenPageReader(LinkedModule(), &stream.Ops, setup, &reader);
    Check(reader.PageCount <= 16, "more pages than the limit");
    for (uint32_t index = 0; index < reader.PageCount; ++index)
        ConvertPage(&reader, index);
    return 0;
}
