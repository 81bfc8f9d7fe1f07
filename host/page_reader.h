// The session driver: every way the host runs a file through the module, over one consumer of
// the So routines, one set of messages and one limits record. Two walks:
// - page by page (PageReader, under pcxread): any page in any order, each call a session of its
//   own, a page's header, layout and palette without its rows, then its rows one by one into a
//   sink, so no page is ever held whole; limits checked before any row is read, the rows the
//   input ended in or before counted, every refusal with a reason read from the page's header;
// - the whole file in one session (RunSession, under pcxhost trace), in the calling order the
//   module relies on (VwAllocProc, VwSetUser, VwLocalUp, VwSetSoRtn, VwStreamOpen; per section
//   VwStreamSection and VwStreamRead until BreakSection or BreakEnd; VwStreamClose, VwLocalDown,
//   VwFreeProc), each section assembled into a Page and judged.
// Both are built on the step-wise FileSession (file_session.h).
#pragma once

#include "file_session.h"
#include "identify.h"
#include "module_loader.h"
#include "page.h"
#include "trace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pcxhost {

// What a caller lets one file cost. Zero fields take the defaults; the largest value of a
// field's type turns its limit off.
struct ReadLimits {
    // Width x lines one page may claim. The default, 2^28, is a 16384 x 16384 picture.
    uint64_t MaxPixels;
    // Stored line bytes (NPlanes x BytesPerLine x lines) pages may claim per byte of the file,
    // for one page and for all pages read so far together. A complete run-length line cannot
    // claim more than 63 bytes per 2 stored bytes, a plain one 1 per byte, so the default of
    // 64 never refuses a complete file; it refuses a small file that claims gigapixels, and a
    // DCX file whose table lists one large page over and over.
    uint32_t MaxExpansion;
    uint32_t MaxPages;          // pages that count (of a DCX table; sections of one session)
    uint64_t MaxPageBytes;      // rows of one page RunSession holds at most (KeepRows)
};
constexpr uint64_t DefaultMaxPixels = uint64_t(1) << 28;
constexpr uint32_t DefaultMaxExpansion = 64;
constexpr uint32_t DefaultMaxPages = 1024;
// The reason for the page after the last one taken when a DCX table lists more: a command
// asks for that page to learn that pages were left out.
constexpr const char* PageTableGoesOnReason = "the page table lists more pages than the ";
constexpr uint64_t DefaultMaxPageBytes = uint64_t(512) << 20;

// How the caller's users raise each limit ("--max-pixels", "max_pixels"), for the messages.
struct LimitNames {
    const char* MaxPixels;
    const char* MaxExpansion;
};

struct ReaderSetup {
    uint16_t FileId;
    ReadLimits Limits;
    LimitNames Names;
    uint32_t ReadBufferKiB;     // 0: the module's default
    bool DeliverRgba;           // 8 bits in 4 planes as RGBA (option 112)
    bool Strict;                // a page that ends early fails instead of being completed
};

enum class ReadStatus {
    Ok,
    Refused,        // the module refused the page's header, or its size draws nothing
    Unsupported,    // the module delivers no rows of this layout
    Limit,          // the page claims more than a limit allows
    Truncated,      // the page ends early (Strict only)
    Memory,         // the module could not allocate a record or its stream
    Stopped,        // the sink asked to stop
    Broken,         // the module did not keep to its calling contract
    NoPage,         // no page of that number
};

// A page as the module announces it and the host reads its header; nothing per pixel.
struct PageDescription {
    BitmapHeader Header;
    PageLayout Layout;
    uint32_t Lines;             // the module's 16-bit count: ImageHeight, 0 meaning 65536
    uint32_t RowBytes;          // AnnouncedBytes(Header): a row of the delivered layout
    bool PaletteSent;
    std::vector<PaletteEntry> Palette;
    // Why no rows can be made of the page ("8 bits in 4 planes deliver no scan lines"), with
    // Unsupported or Refused; "" when rows come.
    std::string Unserved;
    ReadStatus UnservedStatus;
    // Set by ReadPageRows: where the stored lines of a complete page end in the file (the
    // module's position after its last line, VwStreamTell); 0 when the data ended first.
    uint64_t DataEnd;
};

struct RowCounts {
    uint32_t Delivered;         // rows the module delivered in full
    uint32_t Missing;           // rows after the end of the data, handed on as zeros
    uint32_t Cut;               // rows the data ended in (0 or 1); the module fills them 0xFF
};

// Receives row y (from 0) of RowBytes bytes, valid during the call only. False stops the page.
using RowSink = bool (*)(void* context, uint32_t y, const uint8_t* row, size_t bytes);

struct PageReader {
    const ModuleEntries* Module;
    HostStream* Stream;         // the caller's, positioned as the reader likes
    ReaderSetup Setup;
    uint64_t FileSize;
    uint32_t PageCount;
    bool TableGoesOn;           // a DCX table lists more pages than PageCount, the most taken
    uint64_t ClaimedBytes;      // stored line bytes claimed by the pages whose rows were read
    std::vector<bool> Claimed;  // by page index: its claim is in ClaimedBytes
};

// Sets the reader up over stream (which stays the caller's): the file's size and page count.
void OpenPageReader(const ModuleEntries& module, HostStream* stream, const ReaderSetup& setup,
                    PageReader* reader);

// The page's description, without its rows. Ok also for a page whose rows cannot be made
// (see Unserved); Refused, NoPage, Memory or Broken with a reason otherwise.
ReadStatus DescribePage(PageReader* reader, uint32_t index, PageDescription* page,
                        std::string* reason);

// Whether ReadPageRows would start on the page now, before a caller sets memory aside for it:
// the page has rows (its Unserved refusal otherwise) and passes the limits (Limit with the
// reason when not).
ReadStatus CheckPageLimits(PageReader* reader, uint32_t index, std::string* reason);

// Every row of the page, 0 to Lines - 1, into sink: the module's rows, then zero rows for the
// ones the data do not hold (with Strict: Truncated as soon as the data end). description,
// when not null, receives the page's description. The limits are checked first.
ReadStatus ReadPageRows(PageReader* reader, uint32_t index, RowSink sink, void* context,
                        PageDescription* description, RowCounts* counts, std::string* reason);

// Why no rows can be made of a page of this header (Unsupported: the module delivers none;
// Refused: its width draws nothing); "" and Ok when they can.
std::string UnservedReason(const BitmapHeader& header, const PageLayout& layout, ReadStatus* status);

// Whether the module delivers rows of this header's pixels: 1, 4, 8 or 24 bits, and 32 as RGBA.
bool DeliversRows(const BitmapHeader& header, const PageLayout& layout);

// The lines for the truncation of a page, none when it is complete: "file ends early: 2 of 4
// rows missing, filled with zeros", then "file ends early inside row 2 of 4: ..." for a cut row.
std::vector<std::string> TruncationWarnings(const RowCounts& counts, uint32_t lines);

// ---- The whole file in one session ---------------------------------------------------------

struct SessionOptions {
    uint16_t FileId;            // what VwStreamOpen is told
    bool KeepRows;              // false: headers, palettes and counts only
    int OnlyPage;               // 0: every page; N: rows of page N only, and stop after it
    const TraceSink* Trace;     // null: no trace
    ReadLimits Limits;          // MaxPages and MaxPageBytes
    // Asks for option 112 around VwLocalUp (8 bits in 4 planes as RGBA), with the module's
    // default read buffer; false leaves the option store as it is.
    bool DeliverRgba;
};

// Receives each page as soon as its section ends or fails; the page may be moved from.
using PageHandler = void (*)(Page& page, void* context);

struct SessionResult {
    std::string FormatName;     // FileInfo.FormatName as the module wrote it ("" if it did not)
    int Pages;                  // pages handed to the handler
    std::string Failure;        // the session could not start or broke off; empty otherwise
    std::string Note;           // a limit that ended the session early; empty otherwise
};

// Runs one whole session over stream (which stays the caller's). The result says whether the
// session ran; each page carries its own failure and warnings.
SessionResult RunSession(const ModuleEntries& module, HostStream* stream,
                         const SessionOptions& options, PageHandler handler, void* context);

} // namespace pcxhost
