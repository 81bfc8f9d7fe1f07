// pcxread_validate through the C API: one built file per finding code gives that code with its
// severity and nothing else; every sample is valid or valid with warnings; PUIDs and MIME types.
#include "pcxread/pcxread.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns one reader and closes it on leaving the scope, also when an ASSERT returns early from a
// test. The struct must not be copied, since both copies would close the same handle.
struct Reader {
    pcxread* R = nullptr;
    ~Reader() { pcxread_close(R); }
};

// What a case compares: code, severity and page, without the message text. Pages count from 1;
// page 0 marks a finding on the DCX file as a whole, such as an empty page table.
struct Found {
    std::string Code;
    pcxread_severity Severity;
    uint32_t Page;
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable findings when a
// comparison of vectors fails. The cast prints the severity as its number.
std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << f.Code << "/" << int(f.Severity) << "/page " << f.Page;
}

// The file opened from memory with no pixel limit, as validation opens it; the format may be
// forced.
pcxread* OpenForValidation(const Bytes& file, pcxread_format format)
{
    // Stays null if the open call sets nothing. A failed open is recorded with EXPECT because
    // ASSERT cannot be used in a function that returns a value; callers therefore test the result
    // for null.
    pcxread* reader = nullptr;
    pcxread_options options;
    // The defaults go in first; called later, they would overwrite the two settings below.
    pcxread_default_options(&options);
    options.format = format;
    // The highest 64-bit value, which no pixel count can exceed. The 16000 by 16000 case must
    // report limit-exceeded even so.
    options.max_pixels = UINT64_MAX;
    EXPECT_EQ(pcxread_open_memory(file.data(), file.size(), &options, &reader), PCXREAD_OK);
    return reader;
}

// The findings of a file opened from memory, with its verdict; the format may be forced.
std::vector<Found> Validate(const Bytes& file, pcxread_verdict* verdict, std::string* messages,
                            pcxread_format format = PCXREAD_FORMAT_NONE)
{
    // Closes the reader on both ways out. After a failed open the result is empty and the verdict
    // keeps the caller's starting value.
    Reader reader{OpenForValidation(file, format)};
    if (reader.R == nullptr)
        return {};
    EXPECT_EQ(pcxread_validate(reader.R, verdict), PCXREAD_OK) << pcxread_message(reader.R);
    std::vector<Found> found;
    for (uint32_t i = 0; i < pcxread_finding_count(reader.R); ++i) {
        pcxread_finding f = {};
        // Must be set before the call: a size one byte too small is refused, as
        // FindingsNeedTheCallersStructSize checks.
        f.struct_size = sizeof f;
        EXPECT_EQ(pcxread_get_finding(reader.R, i, &f), PCXREAD_OK);
        // The code is copied into a std::string, so the result does not depend on the reader,
        // which closes on return. Messages are appended to the caller's text, not put in its
        // place.
        found.push_back({f.code, f.severity, f.page});
        *messages += std::string(f.code) + ": " + f.message + "\n";
    }
    return found;
}

// Four bytes, one line of a page 4 pixels wide at 8 bits. A page of two lines takes it twice.
const Bytes TwoLines8 = {1, 2, 3, 4};
// A valid 4 x 2 page of 8-bit pixels with its palette (the fixture's defaults).
Bytes Pcx8(const PcxFields& fields = {}) { return PcxFile(fields, {TwoLines8, TwoLines8}, DistinctPalette256()); }
// A valid 16 x 2 page of 1-bit pixels, which needs no palette.
const PcxFields Mono{.BitsPerPlane = 1, .Xmax = 15};
// The rows are fixed at 2 bytes each, 16 pixels of 1 bit, and there are two. Fields passed in must
// keep that shape, which is why callers that change the version or encoding state BitsPerPlane 1
// and Xmax 15 again.
Bytes Pcx1(PcxFields fields = Mono) { return PcxFile(fields, {{0x0F, 0xF0}, {0xAA, 0x55}}); }
// A gray 8-bit page, no palette needed.
const PcxFields Gray{.PaletteInfo = 2};

// Takes the file by value, so the caller's bytes stay as they were and only the copy grows.
Bytes WithTail(Bytes file, const Bytes& tail)
{
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// Keeps the first bytes only: 128 + 4 leaves the PCX header and four bytes of data. A count above
// the size would lengthen the file with zeros instead.
Bytes Cut(Bytes bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

// The marker byte 12 followed by the palette, as PCX places it at the end of a file. Built apart
// from PcxFile so that a case can put other bytes between picture and marker.
Bytes TrailingPalette()
{
    Bytes palette = {12};
    const Palette256 entries = DistinctPalette256();
    palette.insert(palette.end(), entries.begin(), entries.end());
    return palette;
}

// A DCX file from a table written as given and the pages placed one after another behind it.
// Each table value is a page index (its offset is filled in) or, as Raw, an offset as it is.
struct Raw {
    // Written into the table unchecked, so it can point past the end of the file or into the
    // middle of a page.
    uint32_t Offset;
};
// Table and pages are independent: each page is stored once in the order of the second argument,
// while the table may repeat, reorder or leave out pages. A page index must exist in that list, as
// it is not checked.
Bytes DcxWithTable(const std::vector<std::variant<int, Raw>>& table, const std::vector<Bytes>& pages,
                   bool terminated = true)
{
    // 4 bytes for the leading number, 4 for each entry and 4 for the closing 0: two entries take 4
    // + 4 * 3 = 16 bytes, or 12 without the 0.
    const uint32_t tableBytes = 4 + 4 * uint32_t(table.size() + (terminated ? 1 : 0));
    std::vector<uint32_t> offsets;
    // The first page starts right behind the table and each next one where the page before it
    // ends. All offsets must be known before the table is written, as it comes first in the file.
    uint32_t at = tableBytes;
    for (const Bytes& page : pages) {
        offsets.push_back(at);
        at += uint32_t(page.size());
    }
    Bytes file;
    AppendDword(file, DcxLeadingNumber);
    // Variant index 0 is the int, a page index to look up; otherwise the entry is a Raw offset.
    for (const auto& entry : table)
        AppendDword(file, entry.index() == 0 ? offsets[size_t(std::get<int>(entry))] : std::get<Raw>(entry).Offset);
    if (terminated)
        AppendDword(file, 0);
    for (const Bytes& page : pages)
        file.insert(file.end(), page.begin(), page.end());
    return file;
}

// Page A, gray and plain, whose single line is all of page B: B starts inside A's data.
Bytes OverlappingPages()
{
    // B is built first because its size in bytes becomes the width of A.
    const Bytes b = PcxFile(Gray, {TwoLines8, TwoLines8});
    PcxFields a = Gray;
    // Encoding 0 stores the line uncompressed, so B's bytes stand unchanged inside A.
    a.Encoding = 0;
    // Columns run from 0 to Xmax inclusive, so size - 1 gives one 8-bit pixel for each byte of B.
    // Ymax 0 makes that a single line.
    a.Xmax = int16_t(b.size() - 1);
    a.Ymax = 0;
    const Bytes pageA = Concat({PcxHeader(a), b});
    // The table with two entries and its 0 takes 16 bytes and A's header 128, so B's entry points
    // to 144, the first data byte of A.
    return DcxWithTable({0, Raw{4 + 4 * 3 + 128}}, {pageA});
}

// 1025 distinct 1-bit pages: one more than the reader reads.
Bytes TooManyPages()
{
    // All pages are equal byte for byte, yet the case expects no dcx-page-repeated: equal content
    // alone is not a repeated page.
    std::vector<Bytes> pages(1025, Pcx1());
    return DcxFile(pages);
}

// One file and the single finding it must give. A case that leaves the format out opens with
// PCXREAD_FORMAT_NONE.
struct CodeCase {
    const char* name;
    Bytes file;
    Found expected;
    pcxread_format format = PCXREAD_FORMAT_NONE;
};

// Built anew on each call and used by two tests: one checks each finding, the other that
// validation in parts agrees. A new case is thus covered by both.
std::vector<CodeCase> CodeCases()
{
    // 4 pixels of 2 bits fill 1 byte a plane, padded to an even 2, so a line of two planes is 4
    // bytes.
    PcxFields colours2x2{.BitsPerPlane = 2, .Xmax = 3, .NPlanes = 2};
    // Any value but 0 will do here: a black colour map could bring palette-all-zero as a second
    // finding.
    colours2x2.Colormap.fill(0x80);
    // Each file may break one rule only. Three pixels in 3 bytes are enough but odd, whereas 2
    // bytes for 4 pixels are too short. Xmax -2 read as unsigned is 65534, hence 65535 pixels
    // wide. The same code can carry two severities: layout-undefined is a warning where a picture
    // can still be made and an error where it cannot.
    return {
        {"empty page table", DcxFile({}), {"dcx-no-pages", PCXREAD_SEVERITY_ERROR, 0}},
        {"table without its 0", DcxWithTable({0, 1}, {Pcx1(), Pcx1()}, false),
         {"dcx-table-unterminated", PCXREAD_SEVERITY_WARNING, 0}},
        {"1025 pages", TooManyPages(), {"dcx-too-many-pages", PCXREAD_SEVERITY_ERROR, 0}},
        {"page past the end", DcxWithTable({0, Raw{999999}}, {Pcx1()}),
         {"dcx-offset-out-of-file", PCXREAD_SEVERITY_ERROR, 2}},
        {"pages listed backwards", DcxWithTable({1, 0}, {Pcx1(), Pcx1()}),
         {"dcx-pages-descending", PCXREAD_SEVERITY_WARNING, 2}},
        {"one page listed twice", DcxWithTable({0, 0}, {Pcx1()}), {"dcx-page-repeated", PCXREAD_SEVERITY_WARNING, 2}},
        {"page inside the page before", OverlappingPages(), {"dcx-pages-overlap", PCXREAD_SEVERITY_ERROR, 1}},
        {"mono and gray pages", DcxFile({Pcx1(), PcxFile(Gray, {TwoLines8, TwoLines8})}),
         {"dcx-mixed-depth", PCXREAD_SEVERITY_NOTE, 0}},
        {"file ends in the header", Cut(Pcx8(), 100), {"header-cut", PCXREAD_SEVERITY_ERROR, 1}},
        {"page with Manufacturer 11", DcxFile({Pcx1(PcxFields{.Manufacturer = 11, .BitsPerPlane = 1, .Xmax = 15})}),
         {"header-refused", PCXREAD_SEVERITY_ERROR, 1}},
        {"page of version 1", DcxFile({Pcx1(PcxFields{.Version = 1, .BitsPerPlane = 1, .Xmax = 15})}),
         {"version-unknown", PCXREAD_SEVERITY_WARNING, 1}},
        {"page of encoding 2", DcxFile({Pcx1(PcxFields{.Encoding = 2, .BitsPerPlane = 1, .Xmax = 15})}),
         {"encoding-unknown", PCXREAD_SEVERITY_ERROR, 1}},
        {"2 bits in 2 planes", PcxFile(colours2x2, {{0x1B, 0x00, 0xE4, 0x00}, {0x1B, 0x00, 0xE4, 0x00}}),
         {"layout-undefined", PCXREAD_SEVERITY_WARNING, 1}},
        {"8 bits in 2 planes: no picture", PcxFile(PcxFields{.NPlanes = 2}, {Bytes(8, 1), Bytes(8, 2)}),
         {"layout-undefined", PCXREAD_SEVERITY_ERROR, 1}},
        {"Xmax below Xmin", PcxFile(PcxFields{.Xmin = 5, .Xmax = 3, .BytesPerLine = 2}, {{1, 2}, {3, 4}}),
         {"width-invalid", PCXREAD_SEVERITY_ERROR, 1}},
        {"65535 pixels wide", PcxFile(PcxFields{.Xmax = -2, .BytesPerLine = 2}, {{1, 2}, {3, 4}}),
         {"width-invalid", PCXREAD_SEVERITY_ERROR, 1}},
        {"2 bytes for 4 pixels", PcxFile(PcxFields{.BytesPerLine = 2}, {{1, 2}, {3, 4}}, DistinctPalette256()),
         {"bytes-per-line-short", PCXREAD_SEVERITY_ERROR, 1}},
        {"odd BytesPerLine", PcxFile(PcxFields{.Xmax = 2, .BytesPerLine = 3}, {{1, 2, 3}, {4, 5, 6}}, DistinctPalette256()),
         {"bytes-per-line-odd", PCXREAD_SEVERITY_WARNING, 1}},
        {"8 bytes for 4 pixels", PcxFile(PcxFields{.BytesPerLine = 8}, {Bytes(8, 1), Bytes(8, 2)}, DistinctPalette256()),
         {"bytes-per-line-long", PCXREAD_SEVERITY_WARNING, 1}},
        {"16 colours, all black", PcxFile(PcxFields{.BitsPerPlane = 1, .Xmax = 15, .NPlanes = 4}, {Bytes(8, 0x5A), Bytes(8, 0xA5)}),
         {"palette-all-zero", PCXREAD_SEVERITY_WARNING, 1}},
        {"no 256-colour palette", PcxFile(PcxFields{}, {TwoLines8, TwoLines8}),
         {"palette-marker-missing", PCXREAD_SEVERITY_ERROR, 1}},
        {"bytes before the palette", WithTail(PcxFile(PcxFields{}, {TwoLines8, TwoLines8}), Concat({Bytes(10, 0), TrailingPalette()})),
         {"palette-marker-misplaced", PCXREAD_SEVERITY_WARNING, 1}},
        {"bytes after the palette", WithTail(Pcx8(), Bytes(10, 0)),
         {"palette-followed-by-junk", PCXREAD_SEVERITY_ERROR, 1}},
        {"version 4 with 256 colours", Pcx8(PcxFields{.Version = 4}),
         {"version-palette-mismatch", PCXREAD_SEVERITY_WARNING, 1}},
        {"version 3 ignores the 256 colours", Pcx8(PcxFields{.Version = 3}),
         {"version-palette-mismatch", PCXREAD_SEVERITY_ERROR, 1}},
        {"no resolution", Pcx8(PcxFields{.HDpi = 0, .VDpi = 0}), {"resolution-missing", PCXREAD_SEVERITY_NOTE, 1}},
        {"the size as resolution", Pcx8(PcxFields{.HDpi = 4, .VDpi = 2}),
         {"resolution-invalid", PCXREAD_SEVERITY_WARNING, 1}},
        {"a screen's size as resolution", Pcx8(PcxFields{.HDpi = 640, .VDpi = 480}),
         {"resolution-invalid", PCXREAD_SEVERITY_WARNING, 1}},
        {"bytes after a mono picture", WithTail(Pcx1(), Bytes(5, 0x20)),
         {"data-after-picture", PCXREAD_SEVERITY_WARNING, 1}},
        {"file ends after one row", Cut(PcxFile(PcxFields{.Ymax = 3}, {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3), Bytes(4, 4)}), 128 + 4),
         {"rows-missing", PCXREAD_SEVERITY_ERROR, 1}},
        {"Ami Pro Snapshot ends early", Cut(AmiFile(AmiFields{}, {TwoLines8, TwoLines8}), 18 + 6),
         {"rows-missing", PCXREAD_SEVERITY_ERROR, 1}},
        {"Ami Pro Snapshot line too short", AmiFile(AmiFields{.BytesPerLine = 3}, {{1, 2, 3}, {4, 5, 6}}),
         {"bytes-per-line-short", PCXREAD_SEVERITY_ERROR, 1}},
        {"a huge page from a few bytes",
         Concat({PcxHeader(PcxFields{.Xmax = 15999, .Ymax = 15999}), Bytes{0xC1, 0x00}}),
         {"limit-exceeded", PCXREAD_SEVERITY_ERROR, 1}},
    };
}

// Holds only for a file with one finding, whose severity then decides alone. A note leaves the
// file fully valid.
pcxread_verdict VerdictFor(pcxread_severity severity)
{
    return severity == PCXREAD_SEVERITY_ERROR     ? PCXREAD_VERDICT_INVALID
           : severity == PCXREAD_SEVERITY_WARNING ? PCXREAD_VERDICT_VALID_WITH_WARNINGS
                                                  : PCXREAD_VERDICT_VALID;
}

TEST(Validate, EachDeviationGivesItsCodeAlone)
{
    for (const CodeCase& c : CodeCases()) {
        SCOPED_TRACE(c.name);
        pcxread_verdict verdict = PCXREAD_VERDICT_VALID;
        std::string messages;
        const std::vector<Found> found = Validate(c.file, &verdict, &messages, c.format);
        // Compares the whole list, so a second finding fails the case just as a wrong or absent
        // one does; the messages then show what was reported.
        EXPECT_EQ(found, std::vector<Found>{c.expected}) << messages;
        EXPECT_EQ(verdict, VerdictFor(c.expected.Severity));
    }
}

// The cases above are changes to files like these. If one of these gave a finding of its own, the
// cases built on it would no longer give a single code.
TEST(Validate, TheBaseFilesAreValid)
{
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"8-bit with its palette", Pcx8()},
        {"1-bit", Pcx1()},
        {"gray", PcxFile(Gray, {TwoLines8, TwoLines8})},
        {"plain lines", Pcx8(PcxFields{.Encoding = 0})},
        {"DCX of two pages", DcxFile({Pcx8(), Pcx8()})},
        {"Ami Pro Snapshot", AmiFile(AmiFields{}, {TwoLines8, TwoLines8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at the opposite of what is expected, so a verdict that was never written cannot
        // pass.
        pcxread_verdict verdict = PCXREAD_VERDICT_INVALID;
        std::string messages;
        EXPECT_EQ(Validate(c.file, &verdict, &messages), std::vector<Found>{}) << messages;
        EXPECT_EQ(verdict, PCXREAD_VERDICT_VALID);
    }
}

TEST(Validate, EverySampleIsValidOrValidWithWarnings)
{
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(PCXREAD_TEST_SAMPLES))) {
        const std::string ext = entry.path().extension().string();
        // The comparison is case-sensitive: a sample ending in .PCX would be passed over.
        if (ext != ".pcx" && ext != ".dcx" && ext != ".ami")
            continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        pcxread_verdict verdict = PCXREAD_VERDICT_INVALID;
        std::string messages;
        // The list of findings is dropped because warnings and notes are allowed here; only the
        // verdict counts.
        Validate(ReadFileBytes(entry.path()), &verdict, &messages);
        EXPECT_NE(verdict, PCXREAD_VERDICT_INVALID) << messages;
    }
    // Without this the test would pass on a folder with no samples in it. At least 11 files must
    // have been validated.
    EXPECT_GT(files, 10);
}

TEST(Validate, FindingsNeedTheCallersStructSize)
{
    Reader reader;
    // A valid page with 5 extra bytes, which gives exactly one finding for the checks below.
    const Bytes file = WithTail(Pcx1(), Bytes(5, 0x20));
    ASSERT_EQ(pcxread_open_memory(file.data(), file.size(), nullptr, &reader.R), PCXREAD_OK);
    EXPECT_EQ(pcxread_finding_count(reader.R), 0u);     // before any validation
    // A null verdict is allowed; the findings are collected all the same.
    ASSERT_EQ(pcxread_validate(reader.R, nullptr), PCXREAD_OK);
    ASSERT_EQ(pcxread_finding_count(reader.R), 1u);
    pcxread_finding f = {};
    // One byte short of the full struct must be refused as a bad argument, even though the index
    // is valid.
    f.struct_size = sizeof f - 1;
    EXPECT_EQ(pcxread_get_finding(reader.R, 0, &f), PCXREAD_ERR_ARGUMENT);
    f.struct_size = sizeof f;
    // Findings count from 0, so with one finding index 1 is already past the end.
    EXPECT_EQ(pcxread_get_finding(reader.R, 1, &f), PCXREAD_ERR_PAGE);
    ASSERT_EQ(pcxread_get_finding(reader.R, 0, &f), PCXREAD_OK);
    EXPECT_STREQ(f.message, "5 bytes after the picture's data");
    ASSERT_EQ(pcxread_validate(reader.R, nullptr), PCXREAD_OK);     // replaces, never adds
    EXPECT_EQ(pcxread_finding_count(reader.R), 1u);
}

// Every finding of the reader's last validation, in order, message and all.
std::vector<std::string> FindingLines(const pcxread* reader)
{
    // The text holds every field, message included, so two validations compare equal only if they
    // agree in wording and order too.
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < pcxread_finding_count(reader); ++i) {
        pcxread_finding f = {};
        f.struct_size = sizeof f;
        EXPECT_EQ(pcxread_get_finding(reader, i, &f), PCXREAD_OK);
        lines.push_back(std::string(f.code) + "/" + std::to_string(int(f.severity)) + "/" +
                        std::to_string(f.page) + ": " + f.message);
    }
    return lines;
}

// The parts of a file examined as pages side by side would be, joined in order: on readers
// of their own, and on one reader taking them last to first.
void ExpectPartsMakeTheWhole(const Bytes& file, pcxread_format format = PCXREAD_FORMAT_NONE)
{
    // The findings of one whole validation are the reference. An ASSERT that fails in this helper
    // returns to the calling test, which goes on with its next file.
    Reader whole{OpenForValidation(file, format)};
    if (whole.R == nullptr)
        return;
    pcxread_verdict expectedVerdict = PCXREAD_VERDICT_VALID;
    ASSERT_EQ(pcxread_validate(whole.R, &expectedVerdict), PCXREAD_OK);
    const std::vector<std::string> expected = FindingLines(whole.R);
    // Two parts more than there are pages: a DCX file of two pages has parts 0 to 3, and part 4
    // must be refused.
    const uint32_t parts = pcxread_page_count(whole.R) + 2;

    // Both are indexed by part number, so the join below is in part order whatever order the parts
    // were run in.
    std::vector<std::vector<std::string>> own(parts), backwards(parts);
    pcxread_verdict worst = PCXREAD_VERDICT_VALID;
    for (uint32_t part = 0; part < parts; ++part) {
        // A new reader for each part shows that no part relies on another having run before it.
        Reader reader{OpenForValidation(file, format)};
        pcxread_verdict verdict = PCXREAD_VERDICT_INVALID;
        ASSERT_EQ(pcxread_validate_part(reader.R, part, &verdict), PCXREAD_OK) << "part " << part;
        own[part] = FindingLines(reader.R);
        // Relies on the verdict values rising from valid through valid with warnings to invalid,
        // so the largest is the worst.
        worst = std::max(worst, verdict);
    }
    Reader one{OpenForValidation(file, format)};
    // Tests before it decrements, so the body sees parts - 1 down to 0 and the unsigned counter
    // never wraps inside it.
    for (uint32_t part = parts; part-- > 0;) {
        ASSERT_EQ(pcxread_validate_part(one.R, part, nullptr), PCXREAD_OK) << "part " << part;
        // Has to be read before the next part runs, because each call replaces the reader's
        // findings.
        backwards[part] = FindingLines(one.R);
    }
    EXPECT_EQ(pcxread_validate_part(one.R, parts, nullptr), PCXREAD_ERR_PAGE);
    // The refused call must also leave the list empty, even if part 0 had just put findings there.
    EXPECT_EQ(pcxread_finding_count(one.R), 0u);
    for (const auto* split : {&own, &backwards}) {
        std::vector<std::string> joined;
        for (const std::vector<std::string>& lines : *split)
            joined.insert(joined.end(), lines.begin(), lines.end());
        EXPECT_EQ(joined, expected);
    }
    // The worst verdict of the separate parts must equal that of the whole, so a caller can
    // combine verdicts without validating again.
    EXPECT_EQ(worst, expectedVerdict);
}

TEST(Validate, PartsInOrderAreTheWholeValidation)
{
    // Findings of the table, of several pages and across them in one file.
    const Bytes gray = PcxFile(Gray, {TwoLines8, TwoLines8});
    // The table lacks its closing 0, lists page index 1 twice and has one offset past the end. The
    // pages add 3 trailing bytes, a resolution of 0 and cut rows, and they mix 1-bit with 8-bit.
    // The cut page comes last so that the file really ends inside its data.
    const Bytes many = DcxWithTable({0, 1, 2, 1, Raw{999999}, 3},
                                    {WithTail(Pcx1(), Bytes(3, 0x20)), gray,
                                     Pcx8(PcxFields{.HDpi = 0, .VDpi = 0}),
                                     Cut(Pcx8(PcxFields{.Ymax = 3}), 128 + 4)},
                                    false);
    {
        SCOPED_TRACE("many findings");
        Reader reader{OpenForValidation(many, PCXREAD_FORMAT_NONE)};
        pcxread_verdict verdict = PCXREAD_VERDICT_VALID;
        ASSERT_EQ(pcxread_validate(reader.R, &verdict), PCXREAD_OK);
        // With few findings a wrong order of parts could go unnoticed, so the file must first
        // prove that it has enough.
        EXPECT_GE(FindingLines(reader.R).size(), 6u);   // a file that shows the order
        ExpectPartsMakeTheWhole(many);
    }
    for (const CodeCase& c : CodeCases()) {
        SCOPED_TRACE(c.name);
        ExpectPartsMakeTheWhole(c.file, c.format);
    }
    // Real files go through the same comparison whether or not they give findings.
    for (const auto& entry : fs::directory_iterator(fs::path(PCXREAD_TEST_SAMPLES))) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".pcx" && ext != ".dcx" && ext != ".ami")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ExpectPartsMakeTheWhole(ReadFileBytes(entry.path()));
    }
}

// A PCX identifier depends on the version in the header; version 1 has none, matching the
// version-unknown warning. Ami Pro Snapshot and no format give null.
TEST(Validate, RegistryIdentifiersAndMimeTypes)
{
    const struct {
        pcxread_format format;
        uint8_t version;
        const char* puid;
    } cases[] = {
        {PCXREAD_FORMAT_PCX, 0, "fmt/86"}, {PCXREAD_FORMAT_PCX, 2, "fmt/87"},
        {PCXREAD_FORMAT_PCX, 3, "fmt/88"}, {PCXREAD_FORMAT_PCX, 4, "fmt/89"},
        {PCXREAD_FORMAT_PCX, 5, "fmt/90"}, {PCXREAD_FORMAT_PCX, 1, nullptr},
        {PCXREAD_FORMAT_DCX, 5, "x-fmt/348"}, {PCXREAD_FORMAT_AMI, 0, nullptr},
        {PCXREAD_FORMAT_NONE, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)) + " v" + std::to_string(c.version));
        const char* puid = pcxread_format_puid(c.format, c.version);
        // Null becomes the word null on both sides, since a std::string cannot be made from a null
        // pointer, and comparing the bare pointers would compare addresses instead of text.
        EXPECT_EQ(puid == nullptr ? std::string("null") : std::string(puid),
                  c.puid == nullptr ? std::string("null") : std::string(c.puid));
    }
    EXPECT_STREQ(pcxread_format_mime(PCXREAD_FORMAT_PCX), "image/vnd.zbrush.pcx");
    EXPECT_STREQ(pcxread_format_mime(PCXREAD_FORMAT_DCX), "image/vnd.zbrush.dcx");
    EXPECT_STREQ(pcxread_format_mime(PCXREAD_FORMAT_AMI), "image/x-amipro-snapshot");
    // No format gives a null pointer rather than an empty string, so callers must test for it
    // before using the text.
    EXPECT_EQ(pcxread_format_mime(PCXREAD_FORMAT_NONE), nullptr);
}

} // namespace
