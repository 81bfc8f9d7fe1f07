// The three subcommands of pcxhost and what they share: opening an input through the public
// library, messages and exit statuses. Arguments are parsed in pcxhost.cpp; info and convert
// read files through pcxread, trace alone drives the module through the host library.
#pragma once

#include "file_ids.h"
#include "input_source.h"
#include "page_resolution.h"
#include "page_selection.h"
#include "png_encoder.h"

#include "pcxread/pcxread.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pcxhost {

// Exit statuses: 0 all well; 1 a file or page failed (or, with --strict, had a warning);
// 2 the command line or the module was unusable.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

struct CommonOptions {
    std::string ModulePath;         // empty: the module beside libpcxread (trace: beside pcxhost)
    std::string FileIdText;         // empty: identify by content
    bool Strict;                    // warnings fail the page
    bool Force;                     // outputs may replace existing files
    uint64_t MaxPixels;             // the library's limits; 0: its defaults
    uint32_t MaxExpansion;
    PngLevel Level;                 // convert: how hard the PNG encoder compresses
    bool Quiet;                     // errors only: no warnings, notes, summary or progress
    bool Verbose;                   // a line for every file written
    std::string Format;             // --format's word; empty: by the output's name
    PageSelection Pages;            // convert --pages; empty: every page (or --page's)
    std::string TiffCompression;    // --tiff-compression's word; empty: by the page's kind
    DpiOption Dpi;                  // --dpi; not Given: each page's own
};

// Messages, one line each on stderr: "pcxhost: FILE: page N: reason". Safe from several
// threads; on a terminal a progress line may stand below them and is redrawn after each.
struct Reporter {
    std::mutex Lock;
    bool Progress;                  // a progress line is shown (stderr is a terminal)
    bool Quiet;                     // warnings are not shown (--quiet), unless they fail
    std::string ProgressText;       // what it says now
};

void ReportFile(Reporter* reporter, const std::string& file, const std::string& reason);
void ReportPage(Reporter* reporter, const std::string& file, int page, const std::string& reason);
void ReportWarning(Reporter* reporter, const std::string& file, int page, const std::string& reason,
                   bool strict);
void ShowProgress(Reporter* reporter, const std::string& text);   // "" clears it

// An input opened through the public library with the command's options. Reader is null
// when it could not be; Status and Error say why (PCXREAD_ERR_MODULE: the module, not the file).
// A source held in memory must outlive the reader.
struct LibraryInput {
    pcxread* Reader;
    pcxread_status Status;
    std::string Error;
};
LibraryInput OpenLibraryInput(const InputSource& source, const CommonOptions& options);

// The library's reason in the command's words: the limits are raised by options here.
std::string CommandReason(const char* libraryMessage);

// A page's rows through the library, for a command that sees each as it comes. False with the
// library's status and reason in *status and *reason; report is set either way.
using RowVisitor = bool (*)(void* context, const uint8_t* row);
bool VisitRows(pcxread* reader, uint32_t page, RowVisitor visit, void* context,
               pcxread_report* report, pcxread_status* status, std::string* reason);

// The library's warnings of a decode that succeeded (pcxread_report.warnings), one a line.
std::vector<std::string> DecodeWarnings(const pcxread_report& report);

// What a written page lacks of its palette, as every writer draws it: no colours at all
// (indices written as gray levels), or fewer entries than its pixels use (the missing black).
std::vector<std::string> PaletteWarnings(size_t entries, uint32_t highestIndex);

// A written page's warnings: the decode's, then for a palette page (kind, the module's entries)
// its palette's, by the decode's highest index.
std::vector<std::string> WrittenPageWarnings(pcxread_kind kind, size_t paletteEntries,
                                             const pcxread_report& report);

int RunInfo(const CommonOptions& options, const std::vector<std::string>& files, bool json);
// The processors this process may run on (its affinity, as taskset sets it), at least 1.
int UsableCores();

int RunConvertOne(const CommonOptions& options, const std::string& input, const std::string& output,
                  int page);
int RunConvertMany(const CommonOptions& options, const std::vector<std::string>& files,
                   const std::string& outputDir, int page, int jobs);
// rgba: DeliverRgbaOption is set for the module's VwLocalUp.
int RunTrace(const CommonOptions& options, const std::string& file, bool rgba);

} // namespace pcxhost
