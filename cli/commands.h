// The three subcommands of pcxhost and what they share: opening an input through the public
// library, messages and exit statuses. Arguments are parsed in pcxhost.cpp; info and convert
// read files through pcxread, trace alone drives the module through the host library.
#pragma once

#include "file_ids.h"
#include "input_source.h"
#include "page_pipeline.h"
#include "page_resolution.h"
#include "page_selection.h"
#include "png_encoder.h"

#include "pcxread/pcxread.h"

#include <cstdint>
#include <functional>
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
    bool SkipExisting;              // outputs that exist are kept, their pages not converted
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
    // Non-null: lines are kept here instead, for the caller to show later (ShowKeptLines), as
    // the pages of a file converted at once keep theirs to be shown in page order.
    std::vector<std::string>* Kept = nullptr;
};

void ReportFile(Reporter* reporter, const std::string& file, const std::string& reason);
void ReportPage(Reporter* reporter, const std::string& file, int page, const std::string& reason);
void ReportWarning(Reporter* reporter, const std::string& file, int page, const std::string& reason,
                   bool strict);
void ShowProgress(Reporter* reporter, const std::string& text);   // "" clears it
void ShowKeptLines(Reporter* reporter, const std::vector<std::string>& lines);
// The lines kept so far are shown, in order, and the next ones go straight out (Kept is null).
void ReleaseKeptLines(Reporter* reporter);

// One file's page messages, where a run of pages that say the same is said once: "pcxhost:
// FILE: pages 2-1000: reason" (a hostile DCX table lists one refused page a thousand times), a
// line for each thing they say. A page's messages wait until the next page's show whether the
// run goes on; EndPageRun says the last.
struct PageMessages {
    Reporter* Messages;
    std::string File;
    int First, Last;                // the run's pages; 0: no run waiting
    std::vector<std::string> Texts; // what each page of the run says, after the page numbers
    int Page;                       // the page whose messages are being gathered; 0: none
    std::vector<std::string> PageTexts;
};
PageMessages PageMessagesOf(Reporter* messages, const std::string& file);   // none waiting
void ReportPageInRun(PageMessages* run, int page, const std::string& text);
// A warning in a run: left out when quiet (unless strict, where it fails the page).
void ReportWarningInRun(PageMessages* run, int page, const std::string& reason, bool strict);
void EndPageRun(PageMessages* run);
// Lines another reporter kept (a page converted at once with others), shown in the run: its
// "pcxhost: FILE: page N: text" lines join the run, the others end it and are shown as they are.
void ShowKeptPageLines(PageMessages* run, const std::vector<std::string>& lines);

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

// Why an open file gives nothing to read ("the page table names no page"), or "" when it has
// pages. *leftOut is the warning for a DCX table that lists more pages than are read, or "".
std::string PagesProblem(pcxread* reader, std::string* leftOut);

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

// text as a JSON string, quoted and escaped; JsonOrNull gives null for "".
std::string JsonString(const std::string& text);
std::string JsonOrNull(const std::string& text);

// "mono", "gray", "palette", "rgb", and "rgba" in JSON or "RGBA" for people.
std::string KindName(pcxread_kind kind, bool json);
// The page's palette source by the module's name ("PaletteHeader16", ...); "" for pages that
// are not palette pages.
std::string PaletteSourceWord(const pcxread_page_info& info);

// What a page's pixels are, as JSON members, the same for info and check: "kind",
// "bitsPerPixel", "bitsPerPlane", "planes", "paletteSource"; null where unknown.
std::string PageKindJson(const pcxread_page_info& info, bool known);
// A page's header facts as JSON members, the same for info and check: "offset", "version",
// "encoding", "layout", "xmin", "ymin", "bytesPerLine", "horizontalDpi", "verticalDpi",
// "paletteInfo"; null where unknown, or where the format has no such field (Ami Pro Snapshot).
std::string HeaderFactsJson(const pcxread_page_info& info, pcxread_format format, bool known);
// "puid" and "mime" as JSON members: the format registry's identifier (by the first page's
// Version; first may be null) and the MIME type, null where there is none.
std::string RegistryJson(pcxread_format format, const pcxread_page_info* first);

int RunInfo(const CommonOptions& options, const std::vector<std::string>& files, bool json);
// work(0) to work(count - 1), on up to jobs threads (this one among them), each index once. A
// thread that finds no index left while others still work calls idle.Lend; the last to finish
// calls idle.Recall (page_pipeline.h).
void ForEachInParallel(size_t count, int jobs, const std::function<void(size_t)>& work,
                       const IdleThreads& idle = {});
// Threads started from now on get stacks of 2 MiB rather than glibc's 8 (the stack limit's):
// glibc keeps 40 MiB of the stacks of threads that ended and unmaps the others as they end,
// each unmapping stopping every core the process runs on (15 page workers ending: 10 stacks
// unmapped; a 20-page fax on 15 cores 8.60 -> 8.36 ms). A page's deepest calls (module, host,
// encoder, libdeflate, libtiff) take well under 128 KiB: every test and anchor file converts
// with that. Elsewhere nothing changes.
void SizeThreadStacks();
// The processors this process may run on (its affinity, as taskset sets it), at least 1.
int UsableCores();
// A file's share of the usable cores when up to jobs of files are worked on at once.
int CoresPerFile(int jobs, size_t files);

int RunConvertOne(const CommonOptions& options, const std::string& input, const std::string& output,
                  int page);
int RunConvertMany(const CommonOptions& options, const std::vector<std::string>& files,
                   const std::string& outputDir, int page, int jobs);
// rgba: DeliverRgbaOption is set for the module's VwLocalUp.
int RunTrace(const CommonOptions& options, const std::string& file, bool rgba);
// Identifies and validates each file; jobs files at once.
int RunCheck(const CommonOptions& options, const std::vector<std::string>& files, bool json, int jobs);

} // namespace pcxhost
