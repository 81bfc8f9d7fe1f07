// A file as `pcxhost convert` takes it: opened through libpcxread (identified by content, the
// default limits made small), each page described, and its native rows streamed into a PNG
// file by the writer convert uses (cli/page_png.h over the encoder), through the
// temporary-then-rename output; a short palette is first walked for its highest index, as
// convert does. The module is the one beside libpcxread. The input is the file's bytes alone.
#include "library_fuzz.h"

#include "page_png.h"
#include "pcxread/pcxread.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace libraryfuzz;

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
    pcxhost::PagePng* Png;          // null in the pass that only looks for the highest index
    size_t RowBytes;                // as pcxread_row_bytes gives them
    uint32_t Rows;
    std::string Error;
};

int TakeRow(void* context, uint32_t y, const uint8_t* row, size_t bytes)
{
    PageRows* rows = static_cast<PageRows*>(context);
    Check(y == rows->Rows++, "rows out of order");
    Check(bytes == rows->RowBytes, "a row of another length than announced");
    return rows->Png == nullptr || pcxhost::WritePagePngRow(rows->Png, row, &rows->Error) ? 0 : 1;
}

void ConvertPage(pcxread* reader, uint32_t index)
{
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    if (pcxread_get_page_info(reader, index, &info) != PCXREAD_OK) {
        CheckMessage(pcxread_message(reader));
        return;
    }
    pcxhost::PngPage shape = pcxhost::PngPageOf(info);
    PageRows rows = {&shape, nullptr, pcxread_row_bytes(&info, PCXREAD_FORM_NATIVE), 0, ""};
    pcxread_report report;
    pcxread_init_report(&report);
    if (pcxhost::NeedsHighestIndex(shape)) {
        if (pcxread_decode_rows(reader, index, PCXREAD_FORM_NATIVE, TakeRow, &rows, &report) != PCXREAD_OK) {
            CheckMessage(pcxread_message(reader));
            return;
        }
        Check(rows.Rows == info.height, "fewer rows than lines");
        shape.HighestIndex = report.highest_index;
    }
    const std::string path = OutputDirectory() + "/page.png";
    std::string error;
    rows.Png = pcxhost::BeginPagePng(shape, path, pcxhost::PngSettings{}, &error);
    if (rows.Png == nullptr)
        return;
    rows.Rows = 0;
    if (pcxread_decode_rows(reader, index, PCXREAD_FORM_NATIVE, TakeRow, &rows, &report) != PCXREAD_OK) {
        CheckMessage(pcxread_message(reader));
        pcxhost::AbandonPagePng(rows.Png);
        return;
    }
    Check(rows.Rows == info.height, "fewer rows than lines");
    Check(report.rows_delivered + report.rows_cut + report.rows_missing == info.height &&
          report.rows_cut <= 1, "row counts");
    if (pcxhost::FinishPagePng(rows.Png, true, &error))
        Check(std::remove(path.c_str()) == 0, "the PNG file is not where it was written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeepModuleLoaded();
    if (pcxread_identify(data, size) == PCXREAD_FORMAT_NONE)
        return 0;       // convert refuses it before any module call
    pcxread_options options;
    pcxread_default_options(&options);
    // Small enough that every input runs in milliseconds; the default limits have tests of their own.
    options.max_pixels = uint64_t(1) << 22;
    pcxread* reader = nullptr;
    if (pcxread_open_memory(data, size, &options, &reader) != PCXREAD_OK) {
        Check(reader == nullptr, "a failed open handed out a reader");
        return 0;
    }
    // The page count is the library's, up to 1024; sixteen pages show all a page can do.
    const uint32_t pages = pcxread_page_count(reader);
    for (uint32_t index = 0; index < pages && index < 16; ++index)
        ConvertPage(reader, index);
    pcxread_close(reader);
    return 0;
}
