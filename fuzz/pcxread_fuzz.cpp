// The public library as a caller drives it: options from the input (strict, limits, read
// buffer), every page's info, then one page decoded in a chosen form into a buffer with a
// chosen stride (exactly the size asked for, or one byte short, which must be refused), or row
// by row with a callback that may stop early; with control bit 8, the file validated first
// (whole and in parts). The module is the one beside libpcxread.
//
// Input: 8 control bytes, then the file's bytes.
#include "library_fuzz.h"

#include "pcxread/pcxread.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace libraryfuzz;

struct RowVisit {
    size_t RowBytes;
    uint32_t Rows;
    uint32_t StopAt;            // 0: never
    uint64_t Sum;
};

int TakeRow(void* user, uint32_t y, const uint8_t* row, size_t bytes)
{
    RowVisit* visit = static_cast<RowVisit*>(user);
    Check(y == visit->Rows++, "rows out of order");
    Check(bytes == visit->RowBytes, "a row of another length than pcxread_row_bytes");
    for (size_t i = 0; i < bytes; ++i)
        visit->Sum += row[i];
    return visit->StopAt != 0 && visit->Rows >= visit->StopAt ? 1 : 0;
}

// What a page's description promises whatever the file: its fields within their ranges, its
// layout's text terminated.
void CheckInfo(const pcxread_page_info& info)
{
    Check(info.palette_entries <= 256, "more than 256 palette entries");
    Check(info.palette_source <= PCXREAD_PALETTE_TRAILING256, "a palette source out of range");
    Check(std::memchr(info.layout, 0, sizeof info.layout) != nullptr, "a layout without its zero");
    Check((info.resolution_x == 0) == (info.resolution_y == 0), "half a resolution");
}

// The reader's findings, one line each.
std::string FindingsText(const pcxread* reader)
{
    std::string text;
    for (uint32_t i = 0; i < pcxread_finding_count(reader); ++i) {
        pcxread_finding finding = {};
        finding.struct_size = sizeof finding;
        if (pcxread_get_finding(reader, i, &finding) == PCXREAD_OK)
            text += std::to_string(int(finding.severity)) + " " + std::to_string(finding.page) + " " +
                    finding.code + ": " + finding.message + "\n";
    }
    return text;
}

// pcxread_validate_part over every part, last to first: the parts joined in order are the
// whole validation's findings, and a part fails exactly when the whole did.
void CheckValidationParts(pcxread* reader, bool wholeOk, const std::string& whole)
{
    const uint32_t parts = pcxread_page_count(reader) + 2;
    std::vector<std::string> texts(parts);
    bool partFailed = false;
    for (uint32_t part = parts; part-- > 0;) {
        if (pcxread_validate_part(reader, part, nullptr) != PCXREAD_OK) {
            CheckMessage(pcxread_message(reader));
            partFailed = true;
        }
        texts[part] = FindingsText(reader);
    }
    Check(pcxread_validate_part(reader, parts, nullptr) == PCXREAD_ERR_PAGE, "a part past the last one");
    Check(partFailed == !wholeOk, "a part fails where the whole validation does not, or none where it does");
    std::string joined;
    for (const std::string& text : texts)
        joined += text;
    Check(!wholeOk || joined == whole, "the parts joined are not the whole validation's findings");
}

// pcxread_validate: a verdict that is the worst of the findings, and every finding a code, a
// severity and one line of text; the same findings from its parts.
void CheckValidation(pcxread* reader)
{
    pcxread_verdict verdict = PCXREAD_VERDICT_VALID;
    if (pcxread_validate(reader, &verdict) != PCXREAD_OK) {
        CheckMessage(pcxread_message(reader));
        CheckValidationParts(reader, false, "");
        return;
    }
    CheckValidationParts(reader, true, FindingsText(reader));
    Check(pcxread_validate(reader, &verdict) == PCXREAD_OK, "a second validation fails");
    int worst = 0;
    for (uint32_t i = 0; i < pcxread_finding_count(reader); ++i) {
        pcxread_finding finding = {};
        finding.struct_size = sizeof finding;
        Check(pcxread_get_finding(reader, i, &finding) == PCXREAD_OK, "a listed finding is not there");
        Check(finding.severity >= PCXREAD_SEVERITY_NOTE && finding.severity <= PCXREAD_SEVERITY_ERROR,
              "a finding of no severity");
        Check(finding.code != nullptr && finding.code[0] != '\0', "a finding without a code");
        CheckMessage(finding.message);
        Check(finding.message[0] != '\0', "a finding without a message");
        worst = int(finding.severity) > worst ? int(finding.severity) : worst;
    }
    const pcxread_verdict expected = worst == PCXREAD_SEVERITY_ERROR     ? PCXREAD_VERDICT_INVALID
                                     : worst == PCXREAD_SEVERITY_WARNING ? PCXREAD_VERDICT_VALID_WITH_WARNINGS
                                                                         : PCXREAD_VERDICT_VALID;
    Check(verdict == expected, "a verdict that is not the worst of the findings");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeepModuleLoaded();
    if (size < 8)
        return 0;
    const uint8_t form = data[0] % 6;           // 5 is no form at all
    const uint8_t flags = data[1];
    const size_t extraStride = data[2] % 9;
    const uint32_t page = data[3] % 4;
    const uint32_t bufferKiB = data[4] % 5;
    const uint8_t mode = data[5] % 4;
    const uint32_t stopAt = data[6];
    const uint8_t limits = data[7];

    char message[256] = "";
    pcxread_options options;
    pcxread_default_options(&options);
    options.flags = (flags & 1) != 0 ? PCXREAD_STRICT : 0;
    options.read_buffer_kib = bufferKiB;
    // Small pages, so every input runs in milliseconds; the limits' own outcomes are reached too.
    options.max_pixels = (limits & 1) != 0 ? 64 : uint64_t(1) << 22;
    options.max_expansion = (limits & 2) != 0 ? 1 : 0;
    options.format = (flags & 2) != 0 ? PCXREAD_FORMAT_DCX : PCXREAD_FORMAT_NONE;
    options.error_message = message;
    options.error_message_size = (flags & 4) != 0 ? 9 : sizeof message;    // a short one is cut
    pcxread* reader = nullptr;
    const pcxread_status opened = pcxread_open_memory(data + 8, size - 8, &options, &reader);
    CheckMessage(message);
    if (opened != PCXREAD_OK) {
        Check(reader == nullptr, "a failed open handed out a reader");
        Check(opened != PCXREAD_ERR_MODULE, "the module beside libpcxread did not load");
        return 0;
    }
    const uint32_t pages = pcxread_page_count(reader);
    Check(pages <= 1024, "a page count past the cap");   // 0 for a DCX table whose first entry is 0
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    for (uint32_t i = 0; i < pages && i < 4; ++i) {
        if (pcxread_get_page_info(reader, i, &info) != PCXREAD_OK)
            CheckMessage(pcxread_message(reader));
        else
            CheckInfo(info);
    }
    if ((flags & 8) != 0)
        CheckValidation(reader);
    pcxread_report report;
    pcxread_init_report(&report);
    if (pcxread_get_page_info(reader, page, &info) == PCXREAD_OK) {
        const size_t rowBytes = pcxread_row_bytes(&info, pcxread_form(form));
        // A page check_page passes has rows in some form, and no decode refuses it as a page.
        const bool checked = pcxread_check_page(reader, page) == PCXREAD_OK;
        bool hasRows = false;
        for (int f = PCXREAD_FORM_NATIVE; f <= PCXREAD_FORM_GRAY8; ++f)
            hasRows = hasRows || pcxread_row_bytes(&info, pcxread_form(f)) != 0;
        Check(!checked || hasRows, "pcxread_check_page passed a page without rows");
        if (mode == 3) {
            RowVisit visit = {rowBytes, 0, stopAt, 0};
            const pcxread_status status =
                pcxread_decode_rows(reader, page, pcxread_form(form), TakeRow, &visit, &report);
            Check(status != PCXREAD_OK || visit.Rows == info.height, "rows missing from a good decode");
            Check(!checked || status != PCXREAD_ERR_REFUSED, "pcxread_check_page passed a page decode refuses");
            if (status != PCXREAD_OK)
                CheckMessage(pcxread_message(reader));
        } else if (uint64_t(info.width) * info.height > options.max_pixels) {
            // Over the limit: a careful caller takes no buffer for it, and a decode into a
            // small one is refused.
            uint8_t small[16];
            Check(pcxread_decode(reader, page, pcxread_form(form), small, 0, sizeof small,
                                 &report) != PCXREAD_OK, "a page over the pixel limit decoded");
            CheckMessage(pcxread_message(reader));
        } else if (rowBytes != 0 && info.height != 0) {
            const size_t stride = rowBytes + extraStride;
            const size_t needed = (info.height - 1) * stride + rowBytes;
            const size_t given = mode == 1 ? needed - 1 : needed;
            std::vector<uint8_t> buffer(given + 1);     // the last byte must stay as it is
            buffer[given] = 0xA5;
            const pcxread_status status = pcxread_decode(reader, page, pcxread_form(form),
                                                         buffer.data(), stride, given, &report);
            Check(buffer[given] == 0xA5, "a decode wrote past the buffer it was given");
            Check(!checked || status != PCXREAD_ERR_REFUSED, "pcxread_check_page passed a page decode refuses");
            Check(mode != 1 || status != PCXREAD_OK, "a buffer one byte short was taken");
            if (status == PCXREAD_OK)
                Check(report.rows_delivered + report.rows_missing + report.rows_cut == info.height,
                      "row counts");
            else
                CheckMessage(pcxread_message(reader));
        }
    } else {
        CheckMessage(pcxread_message(reader));
    }
    pcxread_close(reader);
    return 0;
}
