// ValidateFile: the DCX page table, then each page's header, palette and stored lines, judged as
// the module reads them (its palette sources, its end of a page's data). Reads headers, the
// table and palette bytes with ReadAt; rows through ReadPageRows into a sink that drops them.
#include "validate.h"

#include "host_stream.h"
#include "resolution.h"
#include "pcxfilter/formats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pcxhost {

// Table of every code this file raises, with its usual level. LevelOf finds a level here by the
// code's text, so a code passed to Add has to be spelled as in this table. A few checks pass their
// own level instead, where the same finding can be worse or milder: dcx-too-many-pages,
// layout-undefined, palette-marker-misplaced and version-palette-mismatch.
const FindingCode FindingCodes[] = {
    {"dcx-no-pages", Severity::Error, "the DCX page table's first entry is 0: no page"},
    {"dcx-table-unterminated", Severity::Warning,
     "the DCX page table reaches the first page's data without its terminating 0"},
    {"dcx-too-many-pages", Severity::Error,
     "the DCX page table lists more than 1023 pages; pages after the 1024th are not read"},
    {"dcx-offset-out-of-file", Severity::Error, "a DCX page starts at or past the end of the file"},
    {"dcx-pages-descending", Severity::Warning, "a DCX page starts before the page listed before it"},
    {"dcx-page-repeated", Severity::Warning, "a DCX page starts where an earlier page starts"},
    {"dcx-pages-overlap", Severity::Error,
     "a DCX page's data run into the next page, or a page starts inside the page table"},
    {"dcx-mixed-depth", Severity::Note, "the pages of a DCX file have different bits per pixel"},
    {"header-cut", Severity::Error, "the file ends inside the page's header"},
    {"header-refused", Severity::Error, "the module refuses the page's header"},
    {"version-unknown", Severity::Warning, "a PCX Version other than 0, 2, 3, 4 or 5"},
    {"encoding-unknown", Severity::Error, "a PCX Encoding other than 0 (plain) or 1 (run-length)"},
    {"layout-undefined", Severity::Warning,
     "bits per plane and planes the format does not define (an error when no picture comes of them)"},
    {"width-invalid", Severity::Error,
     "a width or height of no pixels (Xmax below Xmin), or a width beyond 32767"},
    {"bytes-per-line-short", Severity::Error, "BytesPerLine holds fewer bits than the width needs"},
    {"bytes-per-line-odd", Severity::Warning, "a PCX BytesPerLine that is odd (the format asks for even)"},
    {"bytes-per-line-long", Severity::Warning, "BytesPerLine larger than the width needs (and its padding)"},
    {"palette-all-zero", Severity::Warning, "a page coloured from the header whose 16 colours are all black"},
    {"palette-marker-missing", Severity::Error,
     "a 256-colour page without the marker 12 and its 768 palette bytes after the image"},
    {"palette-marker-misplaced", Severity::Warning,
     "the 256-colour palette is found, but not right after the image's data"},
    {"palette-followed-by-junk", Severity::Error,
     "the 256-colour palette follows the image but bytes after it hide it from the reader"},
    {"version-palette-mismatch", Severity::Warning,
     "a Version that disagrees with the page's palette (an error when a stored palette is ignored)"},
    {"resolution-missing", Severity::Note, "HDpi and VDpi are both 0"},
    {"resolution-invalid", Severity::Warning,
     "HDpi and VDpi that are not a resolution: one of them 0, the picture's size or a screen mode's"},
    {"data-after-picture", Severity::Warning, "bytes after the picture's data (and its palette)"},
    {"rows-missing", Severity::Error, "the data end before the last row"},
    {"limit-exceeded", Severity::Error, "the page claims more than a limit allows; its rows are not read"},
};
const size_t FindingCodeCount = sizeof FindingCodes / sizeof FindingCodes[0];

namespace {

// PCX layouts of the format's own description and of the writers that made it common.
struct Layout {
    uint8_t BitsPerPlane, NPlanes;
};
// Pairs are bits per plane first, then planes: {1, 4} is four 1-bit planes, {4, 1} one 4-bit
// plane. Both mean 16 colours, yet LayoutDefined matches the exact pair, not the product. The Ami
// list below differs only in lacking {8, 4}.
constexpr Layout PcxLayouts[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 4}};
constexpr Layout AmiLayouts[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}};

constexpr uint32_t DcxTableSlots = 1024;            // the format's table; the last holds the 0
constexpr uint32_t DcxScanLimit = 65536;

// A linear search by text, not by pointer. A code that is not in the table counts as an Error, so
// a misspelt one makes the file invalid rather than passing unnoticed.
Severity LevelOf(const char* code)
{
    for (size_t i = 0; i < FindingCodeCount; ++i)
        if (std::strcmp(FindingCodes[i].Code, code) == 0)
            return FindingCodes[i].Level;
    return Severity::Error;
}

// What the examining functions share. Findings is only a destination: the same checks write to the
// caller's list, to the stored table findings, or to a list that is thrown away (see
// ValidatePart).
struct Examination {
    PageReader* Reader;
    std::vector<Finding>* Findings;
    ValidationParts* Table;             // the page table as read, for every page
};

// The form for a level that depends on the case; the other overload takes the level from
// FindingCodes. Page 0 stands for the whole file, real pages count from 1.
void Add(Examination* e, const char* code, uint32_t page, const std::string& message,
         Severity level)
{
    e->Findings->push_back({code, level, page, message});
}

void Add(Examination* e, const char* code, uint32_t page, const std::string& message)
{
    Add(e, code, page, message, LevelOf(code));
}

uint32_t Dword(const uint8_t* at)
{
    // Little-endian: the bytes 00 10 00 00 give 4096. Each byte is widened to uint32_t before the
    // shift, because a byte of 0x80 or more shifted by 24 as a plain int would reach the sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Entry n of a DCX page table; false when the file does not hold it.
bool TableEntry(HostStream* stream, uint64_t n, uint32_t* offset)
{
    uint8_t entry[DcxPageEntryBytes] = {};
    // A short read counts as no entry, and offset is then 0, the same value as the terminator.
    // Callers that must tell the two apart have to look at the returned bool.
    const bool held = ReadAt(stream, DcxPageTableOffset + DcxPageEntryBytes * n, entry, DcxPageEntryBytes) ==
                      DcxPageEntryBytes;
    *offset = held ? Dword(entry) : 0;
    return held;
}

std::string Plural(uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The start of the page after offset in the file, or the end of the file.
uint64_t NextStart(const Examination& e, uint64_t offset)
{
    // upper_bound finds the first start strictly greater than offset, so the page itself and pages
    // repeated at the same place are skipped. It needs SortedStarts in order, which ExamineTable
    // sees to before a page is examined. For a file that is not DCX the list is empty and the
    // result is the file's size.
    const auto next = std::upper_bound(e.Table->SortedStarts.begin(), e.Table->SortedStarts.end(), offset);
    const uint64_t size = e.Reader->FileSize;
    return next != e.Table->SortedStarts.end() && *next < size ? *next : size;
}

// The DCX table: its entries, its end, and what is wrong with it. False when no page is left.
bool ExamineTable(Examination* e)
{
    PageReader* reader = e->Reader;
    HostStream* stream = reader->Stream;
    // Shrinks as entries are read. With a lowest start of 100, an entry that would itself begin at
    // offset 100 or later is page data, and the loop stops before reading it as a page start.
    uint64_t lowest = UINT64_MAX;       // the lowest page start: the table cannot reach past it
    uint64_t listed = 0;
    bool terminated = false;
    // Entries beyond DcxScanLimit are not looked for: a table that long says enough.
    for (uint64_t n = 0; n < DcxScanLimit; ++n) {
        const uint64_t at = DcxPageTableOffset + DcxPageEntryBytes * n;
        uint32_t offset = 0;
        if (at >= lowest || !TableEntry(stream, n, &offset))
            break;
        if (offset == 0) {
            // The terminating 0 belongs to the table, so TableEnd lies after it. Without one,
            // TableEnd stays after the last listed entry. ExaminePage compares page starts with
            // this value to find pages that begin inside the table.
            terminated = true;
            e->Table->TableEnd = at + DcxPageEntryBytes;
            break;
        }
        ++listed;
        e->Table->SortedStarts.push_back(offset);
        lowest = std::min<uint64_t>(lowest, offset);
        e->Table->TableEnd = at + DcxPageEntryBytes;
    }
    if (listed == 0) {
        Add(e, "dcx-no-pages", 0, "the page table lists no page");
        return false;
    }
    if (!terminated)
        Add(e, "dcx-table-unterminated", 0,
            "the page table of " + Plural(listed, "entry", "entries") +
                " has no terminating 0 before the first page's data");
    // The table has 1024 slots, the last meant for the 0. So 1023 pages are in order, exactly 1024
    // leave no room for the 0 but are all read (a warning), and from 1025 on some pages are not
    // read (an error).
    if (listed >= DcxTableSlots)
        Add(e, "dcx-too-many-pages", 0,
            "the page table lists " + std::to_string(listed) + " pages, more than 1023" +
                (listed > DcxTableSlots ? "; only the first 1024 are read" : ""),
            listed > DcxTableSlots ? Severity::Error : Severity::Warning);

    // Starts keeps table order and has one element per page of the reader, so Starts[index] holds
    // for each index below PageCount. SortedStarts keeps file order and serves only to find the
    // next page in the file.
    for (uint32_t i = 0; i < reader->PageCount; ++i) {
        uint32_t offset = 0;
        TableEntry(stream, i, &offset);
        e->Table->Starts.push_back(offset);
    }
    std::vector<uint64_t>& sorted = e->Table->SortedStarts;
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return true;
}

// Per page: the facts the checks after the rows need.
struct PageFacts {
    uint32_t Number;            // from 1
    uint64_t Start;
    uint8_t Header[PcxHeaderBytes];
    uint32_t HeaderBytes;       // of Header the file holds
    PageLayout Layout;
    // Description holds usable values only when this is true; ExamineTrailer tests it before
    // looking at the image flags.
    bool Described;
    PageDescription Description;
};

bool IsAmi(const Examination& e) { return e.Reader->Setup.FileId == FileIdAmiSnapshot; }

// That the header is all there, and its Manufacturer, Version and Encoding. False when the
// page cannot be read further.
bool ExamineHeader(Examination* e, PageFacts* p)
{
    const bool ami = IsAmi(*e);
    const uint32_t need = ami ? uint32_t(AmiHeaderBytes) : uint32_t(PcxHeaderBytes);
    // This comes before any field is looked at: in a header that is cut, the bytes the file does
    // not hold are still the zeros PageFacts started with and would be judged as real values.
    if (p->HeaderBytes < need) {
        Add(e, "header-cut", p->Number,
            "the file ends inside the page's header (" + std::to_string(p->HeaderBytes) + " of " +
                std::to_string(need) + " bytes)");
        return false;
    }
    const PageLayout& l = p->Layout;
    if (!ami) {
        if (p->Header[PcxManufacturerOffset] != PcxManufacturer) {
            Add(e, "header-refused", p->Number,
                "Manufacturer " + std::to_string(p->Header[0]) + ": a PCX header starts with 10");
            return false;
        }
        const bool knownVersion = l.Version == 0 || (l.Version >= 2 && l.Version <= 5);
        // An unknown Version or Encoding is reported and the examination goes on. Only a cut
        // header or a wrong Manufacturer ends it, as nothing after them could be read as a page.
        if (!knownVersion)
            Add(e, "version-unknown", p->Number, "Version " + std::to_string(l.Version) + " is none of 0, 2, 3, 4, 5");
        if (l.Encoding > 1)
            Add(e, "encoding-unknown", p->Number,
                "Encoding " + std::to_string(l.Encoding) + " is neither 0 (plain) nor 1 (run-length); "
                "the lines are read as run-length");
    }
    return true;
}

// Whether the layout delivers a picture is known once the module has described the page.
void ExamineLayout(Examination* e, const PageFacts& p, bool pictureComes)
{
    const PageLayout& l = p.Layout;
    if (LayoutDefined(e->Reader->Setup.FileId, l.BitsPerPlane, l.NPlanes))
        return;
    Add(e, "layout-undefined", p.Number,
        LayoutText(l, 0) + " is no layout the format defines" +
            (pictureComes ? "" : "; no picture comes of it"),
        pictureComes ? Severity::Warning : Severity::Error);
}

// Line length against the width, for a page with pixels.
void ExamineLineLength(Examination* e, const PageFacts& p)
{
    const PageLayout& l = p.Layout;
    if (l.HeaderWidth <= 0 || l.NPlanes == 0 || l.BitsPerPlane == 0)
        return;
    // Computed in 64 bits and rounded up to whole bytes: 10 pixels of 1 bit are 10 bits, and (10 +
    // 7) / 8 gives 2 bytes.
    const uint64_t needBits = uint64_t(l.HeaderWidth) * l.BitsPerPlane;
    const uint64_t needBytes = (needBits + 7) / 8;
    const int64_t bytesPerLine = l.BytesPerLine;
    const bool ami = IsAmi(*e);
    // The sign is tested first, since a negative length cast to uint64_t would become a huge
    // number and pass as long enough.
    if (bytesPerLine < 0 || uint64_t(bytesPerLine) < needBytes) {
        Add(e, "bytes-per-line-short", p.Number,
            "BytesPerLine " + std::to_string(bytesPerLine) + " is less than the " +
                std::to_string(needBytes) + " bytes a plane of " + std::to_string(l.HeaderWidth) +
                " pixels needs");
        return;
    }
    // PCX lines are padded to an even length, Ami lines are not. If a PCX plane needs 5 bytes,
    // then 6 is right, 5 is reported as odd, and 7 is reported as long only, because the odd test
    // is the else branch.
    const uint64_t padded = ami ? needBytes : needBytes + (needBytes & 1);
    if (uint64_t(bytesPerLine) > padded)
        Add(e, "bytes-per-line-long", p.Number,
            "BytesPerLine " + std::to_string(bytesPerLine) + " where " + std::to_string(padded) +
                " bytes hold a plane of " + std::to_string(l.HeaderWidth) + " pixels");
    else if (!ami && (bytesPerLine & 1) != 0)
        Add(e, "bytes-per-line-odd", p.Number, "BytesPerLine " + std::to_string(bytesPerLine) + " is odd");
}

// By the one rule the outputs follow (ResolutionOf): what it refuses is no resolution.
void ExamineResolution(Examination* e, const PageFacts& p)
{
    if (IsAmi(*e))
        return;                                 // the format has no resolution fields
    const PageLayout& l = p.Layout;
    const std::string stated = "HDpi " + std::to_string(l.HDpi) + ", VDpi " + std::to_string(l.VDpi);
    const char* refusal = ResolutionRefusal(l);
    // Both fields 0 has to be tested before the refusal, because ResolutionRefusal gives a reason
    // for that case too. A page that states nothing gets a note, while 300 and 0, or 640 and 480,
    // get a warning.
    if (l.HDpi == 0 && l.VDpi == 0)
        Add(e, "resolution-missing", p.Number, stated + ": no resolution stated");
    else if (refusal != nullptr)
        Add(e, "resolution-invalid", p.Number, stated + ": " + refusal);
}

uint32_t OutBppOf(const PageLayout& l)
{
    // Rounds the product of bits and planes up to a depth that is used for pixels: three 1-bit
    // planes give 3 and become 4, two 8-bit planes give 16 and become 24. Products such as 1, 4,
    // 8, 24 and 32 stay as they are.
    const uint32_t product = uint32_t(l.BitsPerPlane) * l.NPlanes;
    switch (product) {
    case 2: case 3: return 4;
    case 5: case 6: case 7: return 8;
    case 16: return 24;
    default: return product;
    }
}

// The palette source the module picks for a palette page (its header reader's table).
PaletteSources SourceOf(const Examination& e, const PageLayout& l)
{
    const uint32_t outBpp = OutBppOf(l);
    if (IsAmi(e)) {
        if (l.BitsPerPlane == 1 && l.NPlanes == 3)
            return PaletteEight;
        if (l.BitsPerPlane == 1 && l.NPlanes == 4)
            return PaletteDefault16;
        return outBpp == 8 ? PaletteFixed256 : PaletteNone;
    }
    // The order of these tests is the rule. Three 1-bit planes take the eight colours whatever the
    // Version, and version 3 takes the built-in 16 colours even at 8 bits, a case that has its own
    // branch in ExamineTrailer.
    if (l.BitsPerPlane == 1 && l.NPlanes == 3)
        return PaletteEight;
    if (l.Version == PcxVersionNoPalette)
        return PaletteDefault16;
    // Pages without a palette, such as 24-bit ones, also end up with PaletteHeader16 here.
    // ExamineTrailer therefore acts on this source only when the page's image flags say palette.
    return outBpp == 8 ? PaletteTrailing256 : PaletteHeader16;
}

// Returns 0 when the byte cannot be read, so present is what tells a stored 0 from a missing byte.
uint8_t ByteAt(HostStream* stream, uint64_t at, bool* present)
{
    uint8_t byte = 0;
    *present = ReadAt(stream, at, &byte, 1) == 1;
    return byte;
}

// The trailing palette and the bytes after the data, for a complete page whose data end at
// dataEnd. moduleEnd is where the module takes the page's data to end (the next table entry,
// else the file's end); nextStart where the next page in the file starts (or the file's end).
// Returns where this page's bytes end, for the overlap check.
uint64_t ExamineTrailer(Examination* e, const PageFacts& p, PaletteSources source, uint64_t dataEnd,
                        uint64_t moduleEnd, uint64_t nextStart)
{
    HostStream* stream = e->Reader->Stream;
    const uint32_t n = p.Number;
    const PageLayout& l = p.Layout;
    const bool paletted = p.Described && p.Description.Header.ImageFlags == ImagePalette;
    bool present = false;
    // Whether a marker stands where the module looks for it, counted back from moduleEnd. The
    // palette takes 769 bytes, marker included: with moduleEnd 10000 the marker is expected at
    // 9231. The size test comes first because the unsigned subtraction would wrap for a shorter
    // file.
    const bool at = moduleEnd >= PcxTrailingPaletteBytes &&
                    ByteAt(stream, moduleEnd - PcxTrailingPaletteBytes, &present) == PcxTrailingPaletteMarker && present;
    // Whether a palette stands where a writer puts it, directly after the rows, and fits before
    // the next page. Comparing this with the reader's place above tells a hidden palette from a
    // missing one.
    const bool right = ByteAt(stream, dataEnd, &present) == PcxTrailingPaletteMarker && present &&
                       dataEnd + PcxTrailingPaletteBytes <= nextStart;
    const bool wantsTrailing = paletted && OutBppOf(l) == 8 && !IsAmi(*e);
    uint64_t end = dataEnd;

    if (wantsTrailing && source == PaletteTrailing256) {
        if (l.Version != 5)
            Add(e, "version-palette-mismatch", n,
                "Version " + std::to_string(l.Version) + " with a 256-colour palette, which came with version 5");
        // With moduleEnd 10000 the marker is at 9231. Data ending at 9231 is the correct case,
        // data ending at 9200 leaves 31 stray bytes before the palette, and data ending at 9300
        // means the supposed palette is made of image bytes. In that last case end stays at
        // dataEnd.
        if (at && moduleEnd - PcxTrailingPaletteBytes == dataEnd) {
            end = moduleEnd;
        } else if (at && moduleEnd - PcxTrailingPaletteBytes > dataEnd) {
            Add(e, "palette-marker-misplaced", n,
                "the 256-colour palette starts " + Plural(moduleEnd - PcxTrailingPaletteBytes - dataEnd, "byte", "bytes") +
                    " after the image's data");
            end = moduleEnd;
        } else if (at) {
            Add(e, "palette-marker-misplaced", n,
                "the palette the reader takes starts inside the image's data; its colours are image bytes",
                Severity::Error);
        } else if (right) {
            Add(e, "palette-followed-by-junk", n,
                "the 256-colour palette follows the image, but " +
                    Plural(moduleEnd - dataEnd - PcxTrailingPaletteBytes, "byte", "bytes") +
                    " after it hide it: the page is read without colours");
            end = nextStart;            // the bytes after it are this finding's
        } else {
            Add(e, "palette-marker-missing", n,
                "no 256-colour palette (marker 12) after the image: the page is read without colours");
        }
    } else if (wantsTrailing && source == PaletteDefault16) {
        // Version 3 reads the built-in 16 colours even for 8-bit pixels.
        const bool stored = at || right;
        Add(e, "version-palette-mismatch", n,
            std::string("Version 3 on a 256-colour page: the built-in 16 colours are used") +
                (stored ? ", the 256-colour palette after the image is ignored" : ""),
            stored ? Severity::Error : Severity::Warning);
        // The stored palette is ignored for the colours but still belongs to the page. Moving end
        // past it keeps its bytes from being reported again as data after the picture.
        if (at && moduleEnd - PcxTrailingPaletteBytes >= dataEnd)
            end = moduleEnd;
        else if (right)
            end = dataEnd + PcxTrailingPaletteBytes;
    } else if (paletted && !IsAmi(*e) && source == PaletteHeader16) {
        // Looks at the 16 header colours, the bytes from the palette offset up to the reserved
        // byte. All zero is a finding here because the page takes its colours from them; in the
        // version 3 branch below it is the expected state, and any other value is the finding.
        bool zero = true;
        for (uint32_t i = PcxHeaderPaletteOffset; i < PcxReservedOffset; ++i)
            zero = zero && p.Header[i] == 0;
        if (zero)
            Add(e, "palette-all-zero", n,
                "the header's 16 colours are all black: the page is read black");
    } else if (paletted && !IsAmi(*e) && source == PaletteDefault16) {
        bool zero = true;
        for (uint32_t i = PcxHeaderPaletteOffset; i < PcxReservedOffset; ++i)
            zero = zero && p.Header[i] == 0;
        if (!zero)
            Add(e, "version-palette-mismatch", n,
                "Version 3 says the page has no palette, but the header holds colours; the built-in 16 are used");
    }
    // Only a gap is reported here: end 9000 with the next page at 9010 gives 10 bytes. When end
    // lies beyond nextStart the caller reports the overlap, which needs the returned value.
    if (end < nextStart)
        Add(e, "data-after-picture", n,
            Plural(nextStart - end, "byte", "bytes") + " after the picture's data" +
                (end > dataEnd ? " and palette" : ""));
    return end;
}

// Keeps nothing of the rows. ExaminePage reads them only for the row counts and for DataEnd, the
// offset from which the trailer is judged.
bool DropRow(void*, uint32_t, const uint8_t*, size_t) { return true; }

// One page. A page starting where an earlier one starts is not read again.
// Without withRows, the page is examined up to its depth only (its findings so far are partial).
ReadStatus ExaminePage(Examination* e, uint32_t index, std::vector<uint32_t>* depths, bool withRows,
                       std::string* reason)
{
    PageReader* reader = e->Reader;
    PageFacts p = {};
    p.Number = index + 1;
    const bool dcx = reader->Setup.FileId == FileIdDcx;
    p.Start = dcx ? e->Table->Starts[index] : 0;

    if (dcx) {
        // Compares with each earlier page, not just the one before. A repeated page returns here,
        // so it gives one finding, its rows are not read twice and it adds nothing to depths.
        for (uint32_t earlier = 0; earlier < index; ++earlier)
            if (e->Table->Starts[earlier] == p.Start) {
                Add(e, "dcx-page-repeated", p.Number,
                    "starts at offset " + std::to_string(p.Start) + ", as page " +
                        std::to_string(earlier + 1) + " does");
                return ReadStatus::Ok;
            }
        if (index > 0 && p.Start < e->Table->Starts[index - 1])
            Add(e, "dcx-pages-descending", p.Number,
                "starts at offset " + std::to_string(p.Start) + ", before page " +
                    std::to_string(index) + " (" + std::to_string(e->Table->Starts[index - 1]) + ")");
        if (reader->FileSize != 0 && p.Start >= reader->FileSize) {
            Add(e, "dcx-offset-out-of-file", p.Number,
                "starts at offset " + std::to_string(p.Start) + ", past the end of the file (" +
                    std::to_string(reader->FileSize) + " bytes)");
            return ReadStatus::Ok;
        }
        // Reported without ending the examination: the bytes at that offset are still read and
        // judged as a page.
        if (p.Start < e->Table->TableEnd)
            Add(e, "dcx-pages-overlap", p.Number,
                "starts at offset " + std::to_string(p.Start) + ", inside the page table");
    }

    p.HeaderBytes = ReadAt(reader->Stream, p.Start, p.Header, IsAmi(*e) ? uint32_t(AmiHeaderBytes) : uint32_t(PcxHeaderBytes));
    p.Layout = PeekPageLayout(reader->Stream, reader->Setup.FileId, int(index));
    if (!ExamineHeader(e, &p))
        return ReadStatus::Ok;

    std::string why;
    const ReadStatus described = DescribePage(reader, index, &p.Description, &why);
    // Running out of memory or a broken read says nothing about the file's validity, so these
    // become the returned status with a reason and stop the caller's loop. Other results are
    // turned into findings further down.
    if (described == ReadStatus::Memory || described == ReadStatus::Broken) {
        *reason = why;
        return described;
    }
    p.Described = described == ReadStatus::Ok;
    const bool pictureComes = p.Described && p.Description.UnservedStatus == ReadStatus::Ok;
    const bool refusedByLayout = !LayoutDefined(reader->Setup.FileId, p.Layout.BitsPerPlane, p.Layout.NPlanes);
    // A page that was described but is refused afterwards counts as if a picture came, so its
    // undefined layout stays a warning. The error level is left for pages that could not be
    // described or are unserved with another status.
    ExamineLayout(e, p, pictureComes || (p.Described && p.Description.UnservedStatus == ReadStatus::Refused));
    // The module counts the width in signed 16 bits: a wider header draws nothing either.
    const bool sized = p.Layout.HeaderWidth > 0 && p.Layout.HeaderWidth <= INT16_MAX && p.Layout.HeaderHeight > 0;
    if (!sized)
        Add(e, "width-invalid", p.Number,
            "width " + std::to_string(p.Layout.HeaderWidth) + ", height " + std::to_string(p.Layout.HeaderHeight) +
                (p.Layout.HeaderWidth > INT16_MAX ? ": wider than the format's 32767 pixels" : ": no pixels"));
    else
        ExamineLineLength(e, p);
    ExamineResolution(e, p);
    if (!p.Described) {
        // A refusal the checks above explain is not told twice.
        const bool explained = refusedByLayout || p.Layout.BytesPerLine < 0;
        // Either cause has already left a finding: an undefined layout its own, a negative
        // BytesPerLine either bytes-per-line-short or, on a page without valid size,
        // width-invalid.
        if (!explained)
            Add(e, "header-refused", p.Number, why);
        return ReadStatus::Ok;
    }
    if (!pictureComes)
        return ReadStatus::Ok;
    // Recorded before the rows are read, so the depth is the same with and without withRows. Pages
    // that returned earlier have no entry, which makes depths a list of values, not one indexed by
    // page.
    depths->push_back(p.Description.Header.PixelBits);
    if (!withRows)
        return ReadStatus::Ok;

    RowCounts counts = {};
    PageDescription rows;
    const ReadStatus read = ReadPageRows(reader, index, DropRow, nullptr, &rows, &counts, &why);
    // A limit or an unsupported layout concerns this page only, so it becomes a finding and the
    // next pages are still examined. What remains after these two tests ends the whole run.
    if (read == ReadStatus::Limit) {
        Add(e, "limit-exceeded", p.Number, why);
        return ReadStatus::Ok;
    }
    if (read == ReadStatus::Unsupported) {
        Add(e, "layout-undefined", p.Number, why, Severity::Error);
        return ReadStatus::Ok;
    }
    if (read != ReadStatus::Ok) {
        *reason = why;
        return read;
    }
    const uint32_t lines = p.Description.Lines;
    // With 100 lines, 40 delivered and the data ending within a row, the message says inside row
    // 41 of 100, with 60 rows not in the file. The trailer is then not examined, because it is
    // judged from the end of complete data.
    if (counts.Missing > 0 || counts.Cut > 0) {
        const uint32_t whole = counts.Delivered;
        Add(e, "rows-missing", p.Number,
            "the data end " + (counts.Cut > 0 ? "inside row " + std::to_string(whole + 1)
                                              : "after row " + std::to_string(whole)) +
                " of " + std::to_string(lines) + ": " + Plural(lines - whole, "row is", "rows are") +
                " not in the file");
        return ReadStatus::Ok;
    }

    const uint64_t size = reader->FileSize;
    uint64_t moduleEnd = size;
    // The module's end is the next table entry, whatever its place in the file, while nextStart
    // goes by file order. With starts 4096, 9000 and 6000, the first page has moduleEnd 9000 but
    // nextStart 6000. For the last page the next entry is the terminating 0, and the file's end
    // stands.
    if (dcx) {
        uint32_t next = 0;
        if (TableEntry(reader->Stream, index + 1, &next) && next != 0)
            moduleEnd = next;
    }
    const uint64_t nextStart = NextStart(*e, p.Start);
    const uint64_t end = ExamineTrailer(e, p, SourceOf(*e, p.Layout), rows.DataEnd, moduleEnd, nextStart);
    // The test against size limits this to a real following page: when none follows, nextStart
    // equals the file's size.
    if (dcx && end > nextStart && nextStart < size)
        Add(e, "dcx-pages-overlap", p.Number,
            "its data end at offset " + std::to_string(end) + ", inside the page that starts at " +
                std::to_string(nextStart));
    return ReadStatus::Ok;
}

// The page table, once per reader: what every page's examination needs of it.
void ReadTable(PageReader* reader, ValidationParts* parts)
{
    // Parts outlives a single ValidatePart call, so the flag spares each later part another
    // reading of the table. It also means that one ValidationParts must stay with one reader and
    // start out with TableRead false.
    if (parts->TableRead)
        return;
    *parts = ValidationParts{};
    parts->TableRead = true;
    parts->PagesLeft = true;
    if (reader->Setup.FileId == FileIdDcx) {
        // The findings go into parts rather than to a caller, so that ValidateFile and part 0 of
        // ValidatePart can copy them out, while other parts use the table without reporting it
        // again.
        Examination e = {reader, &parts->TableFindings, parts};
        parts->PagesLeft = ExamineTable(&e);
    }
}

void ExamineDepths(Examination* e, const std::vector<uint32_t>& depths)
{
    // Finds the first two neighbours that differ; if there are none, all depths are equal. An
    // empty list or a single page gives no finding, and minmax_element below is reached only with
    // at least two values. Depths 1, 8, 8 are reported as 1 to 8.
    if (std::adjacent_find(depths.begin(), depths.end(), std::not_equal_to<>()) != depths.end()) {
        const auto [low, high] = std::minmax_element(depths.begin(), depths.end());
        Add(e, "dcx-mixed-depth", 0,
            "pages of " + std::to_string(*low) + " to " + std::to_string(*high) + " bits per pixel");
    }
}

} // namespace

bool LayoutDefined(uint16_t fileId, uint8_t bitsPerPlane, uint8_t planes)
{
    const bool ami = fileId == FileIdAmiSnapshot;
    const Layout* begin = ami ? AmiLayouts : PcxLayouts;
    const Layout* end = ami ? AmiLayouts + std::size(AmiLayouts) : PcxLayouts + std::size(PcxLayouts);
    return std::any_of(begin, end, [&](const Layout& l) {
        return l.BitsPerPlane == bitsPerPlane && l.NPlanes == planes;
    });
}

// The status tells whether the examination could be carried out, not whether the file is valid: a
// file full of errors still returns Ok. Findings are appended to the caller's list, and those made
// before a failure stay in it.
ReadStatus ValidateFile(PageReader* reader, std::vector<Finding>* findings, std::string* reason)
{
    ValidationParts parts = {};
    ReadTable(reader, &parts);
    findings->insert(findings->end(), parts.TableFindings.begin(), parts.TableFindings.end());
    if (!parts.PagesLeft)
        return ReadStatus::Ok;
    Examination e = {reader, findings, &parts};
    std::vector<uint32_t> depths;
    for (uint32_t i = 0; i < reader->PageCount; ++i) {
        const ReadStatus status = ExaminePage(&e, i, &depths, true, reason);
        if (status != ReadStatus::Ok)
            return status;
    }
    ExamineDepths(&e, depths);
    return ReadStatus::Ok;
}

// Part 0 is the page table, parts 1 to PageCount are the pages, and the last compares depths
// across pages. Three pages make five parts.
uint32_t ValidationPartCount(const PageReader* reader) { return reader->PageCount + 2; }

ReadStatus ValidatePart(PageReader* reader, ValidationParts* parts, uint32_t part,
                        std::vector<Finding>* findings, std::string* reason)
{
    // Done for every part, so parts can be asked for in any order and the table need not have been
    // requested first.
    ReadTable(reader, parts);
    if (part == 0) {
        findings->insert(findings->end(), parts->TableFindings.begin(), parts->TableFindings.end());
        return ReadStatus::Ok;
    }
    if (!parts->PagesLeft)
        return ReadStatus::Ok;
    Examination e = {reader, findings, parts};
    std::vector<uint32_t> depths;
    if (part <= reader->PageCount)
        return ExaminePage(&e, part - 1, &depths, true, reason);
    // Across the pages: each page's depth, as its own examination finds it from its header.
    std::vector<Finding> ignored;
    // Each page is examined again only to collect its depth, without its rows. The findings made
    // on the way go to the ignored list, as the page's own part reports them.
    Examination headers = {reader, &ignored, parts};
    for (uint32_t i = 0; i < reader->PageCount; ++i) {
        const ReadStatus status = ExaminePage(&headers, i, &depths, false, reason);
        if (status != ReadStatus::Ok)
            return status;
    }
    ExamineDepths(&e, depths);
    return ReadStatus::Ok;
}

// An error decides at once, but after a warning the loop must go on, since an error may still
// follow. Notes do not change the verdict, and an empty list is Valid.
Verdict VerdictOf(const std::vector<Finding>& findings)
{
    Verdict verdict = Verdict::Valid;
    for (const Finding& f : findings) {
        if (f.Level == Severity::Error)
            return Verdict::Invalid;
        if (f.Level == Severity::Warning)
            verdict = Verdict::ValidWithWarnings;
    }
    return verdict;
}

// PRONOM identifiers. PCX has one per Version, with none for Version 1 or values above 5; for DCX
// the version argument is not looked at. Callers must expect null, which is also the answer for an
// Ami snapshot.
const char* FormatPuid(uint16_t fileId, uint8_t version)
{
    if (fileId == FileIdDcx)
        return "x-fmt/348";
    if (fileId != FileIdPcx)
        return nullptr;
    switch (version) {
    case 0: return "fmt/86";
    case 2: return "fmt/87";
    case 3: return "fmt/88";
    case 4: return "fmt/89";
    case 5: return "fmt/90";
    default: return nullptr;
    }
}

// Null for a file id that is none of the three, so the result has to be tested before it is used
// as text.
const char* FormatMimeType(uint16_t fileId)
{
    switch (fileId) {
    case FileIdPcx: return "image/vnd.zbrush.pcx";
    case FileIdDcx: return "image/vnd.zbrush.dcx";
    case FileIdAmiSnapshot: return "image/x-amipro-snapshot";
    default: return nullptr;
    }
}

} // namespace pcxhost
