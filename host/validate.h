// Validation of one open file: what is irregular in its headers, page table, palettes and
// stored lines, each finding with a stable code, a severity and one line of text. Headers and
// tables are read through the host stream; rows come through the page reader one at a time and
// are thrown away, so no page is held. Prints nothing and keeps no state between files.
#pragma once

#include "page_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pcxhost {

// Error: data are lost or the picture is undefined; warning: readable but irregular; note: worth
// recording, nothing wrong with the picture.
enum class Severity : uint8_t { Note = 1, Warning = 2, Error = 3 };

struct Finding {
    const char* Code;           // one of FindingCodes: lowercase words joined by '-'
    Severity Level;
    uint32_t Page;              // from 1; 0 for the file as a whole
    std::string Message;        // one line, no file name
};

// Every code a finding may carry, with its severity, in the order a file is examined. The
// codes are stable: tools match them; a new check adds a row, none is ever renamed.
struct FindingCode {
    const char* Code;
    Severity Level;
    const char* Meaning;        // what the code stands for, for documentation and tests
};
extern const FindingCode FindingCodes[];
extern const size_t FindingCodeCount;

enum class Verdict { Valid, ValidWithWarnings, Invalid };

// Examines every page the reader lists (and, for DCX, the page table) and appends the findings.
// Ok when the file could be examined, whatever it holds; Memory or Broken with a reason when
// the module failed the host. The reader's limits decide which pages are decoded: a page they
// refuse is a "limit-exceeded" error, not a failed validation.
ReadStatus ValidateFile(PageReader* reader, std::vector<Finding>* findings, std::string* reason);

// The file's examination in parts, so that readers of the same file (one per thread) may
// examine its pages at once: part 0 is the file before its pages (the DCX page table), part N
// (1 to PageCount) page N, and part PageCount + 1 what is judged across the pages (whether
// their depths differ). The findings of parts 0 to PageCount + 1 in that order are those of
// ValidateFile. What the parts share (the page table as read) is kept in the reader's
// ValidationParts, read at its first part; the parts of one reader may come in any order.
struct ValidationParts {
    bool TableRead;
    bool PagesLeft;                     // false: the table lists no page, no page is examined
    std::vector<uint64_t> Starts;       // page offsets by index
    std::vector<uint64_t> SortedStarts; // distinct, ascending
    uint64_t TableEnd;                  // DCX: the byte after the table's last entry read
    std::vector<Finding> TableFindings;
};
uint32_t ValidationPartCount(const PageReader* reader);
// Appends part's findings; Ok, or Memory or Broken with a reason as ValidateFile. The part
// must be below ValidationPartCount.
ReadStatus ValidatePart(PageReader* reader, ValidationParts* parts, uint32_t part,
                        std::vector<Finding>* findings, std::string* reason);

// Invalid when any finding is an error, ValidWithWarnings when any is a warning, else Valid.
Verdict VerdictOf(const std::vector<Finding>& findings);

// The format registry's identifier of a file of this id whose (first) page has this Version:
// PCX 0, 2, 3, 4, 5 are fmt/86 to fmt/90, DCX x-fmt/348; null where there is none.
const char* FormatPuid(uint16_t fileId, uint8_t version);

// The shared MIME database's type we ship for the file id; null for none of the three.
const char* FormatMimeType(uint16_t fileId);

// The layouts each format defines, as bits per plane x planes; others are "layout-undefined".
bool LayoutDefined(uint16_t fileId, uint8_t bitsPerPlane, uint8_t planes);

} // namespace pcxhost
