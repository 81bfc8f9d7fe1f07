// What the subcommands share: messages, the progress line, opening inputs through the library.
#include "commands.h"


#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <pthread.h>
#  include <sched.h>
#endif

namespace pcxhost {

namespace {

// Called with the lock held.
void WriteLine(Reporter* reporter, const std::string& line)
{
    // A kept line is the finished text without its newline. ShowKeptLines later sends it through
    // this function again on another reporter, which adds the newline and handles the progress
    // line there.
    if (reporter->Kept != nullptr) {
        reporter->Kept->push_back(line);
        return;
    }
    // The progress text ends without a newline, so the cursor still stands on it. Carriage return
    // and ESC[K wipe it before the message, and the text is put back below afterwards.
    if (reporter->Progress && !reporter->ProgressText.empty())
        std::fputs("\r\033[K", stderr);
    std::fputs((line + "\n").c_str(), stderr);
    if (reporter->Progress && !reporter->ProgressText.empty())
        std::fputs(reporter->ProgressText.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

void ReportFile(Reporter* reporter, const std::string& file, const std::string& reason)
{
    // WriteLine takes no lock itself, and the mutex is not recursive. Holding it here keeps the
    // wipe, message and redraw of one thread together.
    std::lock_guard<std::mutex> hold(reporter->Lock);
    WriteLine(reporter, "pcxhost: " + file + ": " + reason);
}

void ReportPage(Reporter* reporter, const std::string& file, int page, const std::string& reason)
{
    std::lock_guard<std::mutex> hold(reporter->Lock);
    WriteLine(reporter, "pcxhost: " + file + ": page " + std::to_string(page) + ": " + reason);
}

void ReportWarning(Reporter* reporter, const std::string& file, int page, const std::string& reason,
                   bool strict)
{
    // With strict the warning is what fails the page, so it is shown even when quiet, and below it
    // loses its "warning: " prefix.
    if (reporter->Quiet && !strict)
        return;
    std::lock_guard<std::mutex> hold(reporter->Lock);
    const std::string where = page > 0 ? ": page " + std::to_string(page) : "";   // 0: the file's
    WriteLine(reporter, "pcxhost: " + file + where + ": " + (strict ? "" : "warning: ") + reason);
}

namespace {

// Writes the waiting run and empties it. A run of pages 2 to 1000 with two texts gives two lines,
// each beginning "pages 2-1000". The lock is taken anew for each line, so the caller must not hold
// it.
void SayRun(PageMessages* run)
{
    if (run->Last == 0)
        return;
    for (const std::string& text : run->Texts) {
        if (run->First == run->Last)
            ReportPage(run->Messages, run->File, run->First, text);
        else
            ReportFile(run->Messages, run->File, "pages " + std::to_string(run->First) + "-" +
                                                     std::to_string(run->Last) + ": " + text);
    }
    run->First = run->Last = 0;
    run->Texts.clear();
}

// The gathered page joins the run when it follows it and says the same, else starts one.
void ClosePage(PageMessages* run)
{
    if (run->Page == 0)
        return;
    // Both the number and the order of the texts must match, and no page may be missing. If pages
    // 2, 3 and 5 say the same and page 4 nothing, 5 is not 3 + 1, so the result is "pages 2-3" and
    // then "page 5".
    if (run->Last != 0 && run->Page == run->Last + 1 && run->PageTexts == run->Texts) {
        run->Last = run->Page;
    } else {
        SayRun(run);
        run->First = run->Last = run->Page;
        run->Texts = run->PageTexts;
    }
    run->Page = 0;
    run->PageTexts.clear();
}

} // namespace

PageMessages PageMessagesOf(Reporter* messages, const std::string& file)
{
    // The values are matched to the fields by position, so a change in the order of PageMessages
    // must be made here too.
    return {messages, file, 0, 0, {}, 0, {}};
}

void ReportPageInRun(PageMessages* run, int page, const std::string& text)
{
    // A different page number is the only sign that the previous page is complete, so a page's
    // messages must come one after another. The page must be 1 or more, because 0 marks that none
    // is being gathered.
    if (page != run->Page)
        ClosePage(run);
    run->Page = page;
    run->PageTexts.push_back(text);
}

void ReportWarningInRun(PageMessages* run, int page, const std::string& reason, bool strict)
{
    if (run->Messages->Quiet && !strict)
        return;
    ReportPageInRun(run, page, (strict ? "" : "warning: ") + reason);
}

void EndPageRun(PageMessages* run)
{
    // The gathered page has to join or replace the run first; the other way round it would be left
    // waiting unsaid. Afterwards the run is empty, so a second call writes nothing and the object
    // can be used again.
    ClosePage(run);
    SayRun(run);
}

void ShowKeptPageLines(PageMessages* run, const std::vector<std::string>& lines)
{
    const std::string prefix = "pcxhost: " + run->File + ": page ";
    for (const std::string& line : lines) {
        int page = 0;
        size_t at = prefix.size();
        // For file a.pcx, "pcxhost: a.pcx: page 12: bad" gives page 12 and the text "bad". The
        // bound stops after at most seven significant digits, so page cannot overflow; a longer
        // number leaves a digit where ": " is expected and the line is shown as it is.
        if (line.compare(0, prefix.size(), prefix) == 0)
            while (at < line.size() && line[at] >= '0' && line[at] <= '9' && page < 1000000)
                page = page * 10 + (line[at++] - '0');
        // A page above 0 proves that the prefix matched, so at lies within the line and compare
        // cannot throw. Lines about the whole file or about "pages 2-5" fail this test.
        if (page > 0 && line.compare(at, 2, ": ") == 0) {
            ReportPageInRun(run, page, line.substr(at + 2));
        } else {
            // The run is said first so that this line does not overtake messages of earlier pages.
            EndPageRun(run);
            ShowKeptLines(run->Messages, {line});
        }
    }
}

void ShowProgress(Reporter* reporter, const std::string& text)
{
    std::lock_guard<std::mutex> hold(reporter->Lock);
    if (!reporter->Progress)
        return;
    // Remembered so that WriteLine can redraw it after each message. An empty text leaves the line
    // wiped and turns the redraw off.
    reporter->ProgressText = text;
    std::fputs(("\r\033[K" + text).c_str(), stderr);
    std::fflush(stderr);
}

void ShowKeptLines(Reporter* reporter, const std::vector<std::string>& lines)
{
    // One lock over the whole loop keeps the lines together when other threads report. The lines
    // must not be the reporter's own Kept vector, which WriteLine would extend while it is being
    // walked.
    std::lock_guard<std::mutex> hold(reporter->Lock);
    for (const std::string& line : lines)
        WriteLine(reporter, line);
}

void ReleaseKeptLines(Reporter* reporter)
{
    std::lock_guard<std::mutex> hold(reporter->Lock);
    if (reporter->Kept == nullptr)
        return;
    // The lines are taken out and Kept set to null before any is written, or WriteLine would only
    // store them again. The lock is held throughout, so no new message gets ahead of the old ones.
    const std::vector<std::string> lines = std::move(*reporter->Kept);
    reporter->Kept->clear();
    reporter->Kept = nullptr;
    for (const std::string& line : lines)
        WriteLine(reporter, line);
}

LibraryInput OpenLibraryInput(const InputSource& source, const CommonOptions& options)
{
    LibraryInput input = {};
    char message[512] = "";
    pcxread_options o;
    // The defaults go in first because only some fields are set below.
    pcxread_default_options(&o);
    o.module_path = options.ModulePath.empty() ? nullptr : options.ModulePath.c_str();
    o.format = options.FileIdText.empty() ? PCXREAD_FORMAT_NONE : pcxread_format(ParseFileId(options.FileIdText));
    o.max_pixels = options.MaxPixels;
    o.max_expansion = options.MaxExpansion;
    o.error_message = message;
    o.error_message_size = sizeof message;
    input.Status = source.InMemory
                       ? pcxread_open_memory(source.Bytes.data(), source.Bytes.size(), &o, &input.Reader)
                       : pcxread_open_path(source.Path.c_str(), &o, &input.Reader);
    // The message buffer ends with this function, so its text is copied. LibraryInput has no
    // destructor, so closing Reader falls to the caller.
    input.Error = message;
    return input;
}

std::string CommandReason(const char* libraryMessage)
{
    struct Rename {
        const char* Library;
        const char* Command;
    };
    static const Rename Renames[] = {
        {"pcxread_options.max_pixels", "--max-pixels"},
        {"pcxread_options.max_expansion", "--max-expansion"},
    };
    std::string reason = libraryMessage;
    for (const Rename& r : Renames) {
        // Only the first mention of each name is replaced; a message with neither name comes back
        // unchanged.
        const size_t at = reason.find(r.Library);
        if (at != std::string::npos)
            reason.replace(at, std::strlen(r.Library), r.Command);
    }
    return reason;
}

// pcxread_page_count's most, as pcxread.h documents it, and the opening words of the library's
// reason for the page after them when a DCX table lists more.
constexpr uint32_t LibraryMaxPages = 1024;
// PagesProblem compares these words literally, so if the library's wording changes the warning
// disappears without an error.
constexpr const char* TableGoesOnWords = "the page table lists more pages than the ";

std::string PagesProblem(pcxread* reader, std::string* leftOut)
{
    leftOut->clear();
    const uint32_t pages = pcxread_page_count(reader);
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    if (pages == 0) {
        // This request is made for its failure: it leaves the reason that pcxread_message returns
        // next.
        pcxread_get_page_info(reader, 0, &info);
        return pcxread_message(reader);
    }
    // At the most pages a reader takes, the page after the last says whether the table goes on.
    if (pages == LibraryMaxPages && pcxread_get_page_info(reader, pages, &info) == PCXREAD_ERR_PAGE &&
        std::strncmp(pcxread_message(reader), TableGoesOnWords, std::strlen(TableGoesOnWords)) == 0)
        *leftOut = pcxread_message(reader);
    // An empty result means that there are pages to read, even when *leftOut has been set.
    return "";
}

namespace {

struct Visit {
    RowVisitor Visitor;
    void* Context;
};

int VisitRow(void* user, uint32_t, const uint8_t* row, size_t)
{
    const Visit* visit = static_cast<const Visit*>(user);
    // The two callbacks have opposite senses: a visitor's true becomes 0 and its false becomes 1.
    return visit->Visitor(visit->Context, row) ? 0 : 1;
}

} // namespace

bool VisitRows(pcxread* reader, uint32_t page, RowVisitor visit, void* context,
               pcxread_report* report, pcxread_status* status, std::string* reason)
{
    Visit v = {visit, context};
    *status = pcxread_decode_rows(reader, page, PCXREAD_FORM_NATIVE, VisitRow, &v, report);
    *reason = CommandReason(pcxread_message(reader));
    return *status == PCXREAD_OK;
}

std::vector<std::string> DecodeWarnings(const pcxread_report& report)
{
    std::vector<std::string> lines;
    // strnlen keeps the read inside the array even if the text fills it without a terminator.
    const std::string text(report.warnings, strnlen(report.warnings, sizeof report.warnings));
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // "a\nb\n" gives "a" and "b": a final newline adds no empty line, though a blank line in
        // the middle is kept.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> PaletteWarnings(size_t entries, uint32_t highestIndex)
{
    // This has to come first, since with no entries the next test would hold for every index as
    // well.
    if (entries == 0)
        return {"the file has no palette for this page: indices written as gray levels"};
    // Indices count from 0, so with 16 entries index 15 passes and index 16 gives the warning.
    if (highestIndex >= entries)
        return {"pixels use index " + std::to_string(highestIndex) + " but the palette has " +
                std::to_string(entries) + " entries: the missing ones are black"};
    return {};
}

std::vector<std::string> WrittenPageWarnings(pcxread_kind kind, size_t paletteEntries,
                                             const pcxread_report& report)
{
    std::vector<std::string> warnings = DecodeWarnings(report);
    if (kind == PCXREAD_KIND_PALETTE)
        for (const std::string& warning : PaletteWarnings(paletteEntries, report.highest_index))
            warnings.push_back(warning);
    return warnings;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // As unsigned char, bytes from 0x80 up are not taken for negative control characters, so UTF-8
    // text passes through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

std::string KindName(pcxread_kind kind, bool json)
{
    switch (kind) {
    case PCXREAD_KIND_MONO: return "mono";
    case PCXREAD_KIND_GRAY: return "gray";
    case PCXREAD_KIND_PALETTE: return "palette";
    case PCXREAD_KIND_RGB: return "rgb";
    case PCXREAD_KIND_RGBA: return json ? "rgba" : "RGBA";
    }
    // Reached by a value outside the named ones, which is shown by its number.
    return "kind " + std::to_string(int(kind));
}

std::string PaletteSourceWord(const pcxread_page_info& info)
{
    if (info.kind != PCXREAD_KIND_PALETTE)
        return "";
    switch (info.palette_source) {
    case PCXREAD_PALETTE_NONE: return "PaletteNone";
    case PCXREAD_PALETTE_EIGHT: return "PaletteEight";
    case PCXREAD_PALETTE_DEFAULT16: return "PaletteDefault16";
    case PCXREAD_PALETTE_HEADER16: return "PaletteHeader16";
    case PCXREAD_PALETTE_FIXED256: return "PaletteFixed256";
    case PCXREAD_PALETTE_TRAILING256: return "PaletteTrailing256";
    }
    return "unknown";
}

std::string PageKindJson(const pcxread_page_info& info, bool known)
{
    // The fields are read even when known is false, so info must be initialised in either case.
    auto number = [known](int64_t value) { return known ? std::to_string(value) : std::string("null"); };
    return "\"kind\": " + (known ? JsonString(KindName(info.kind, true)) : "null") +
           ", \"bitsPerPixel\": " + number(info.bits_per_pixel) +
           ", \"bitsPerPlane\": " + number(info.bits_per_plane) +
           ", \"planes\": " + number(info.planes) +
           ", \"paletteSource\": " + (known ? JsonOrNull(PaletteSourceWord(info)) : "null");
}

std::string HeaderFactsJson(const pcxread_page_info& info, pcxread_format format, bool known)
{
    const bool pcx = format != PCXREAD_FORMAT_AMI;
    // A value is null either when the page is unknown or when its format does not hold that field.
    auto number = [known](bool held, int64_t value) { return known && held ? std::to_string(value) : std::string("null"); };
    // The cast below shows bytesPerLine as a signed 16-bit number: 0xFFFE appears as -2.
    return "\"offset\": " + number(true, int64_t(info.offset)) +
           ", \"version\": " + number(pcx, info.version) +
           ", \"encoding\": " + number(pcx, info.encoding) +
           ", \"layout\": " + (known ? JsonString(info.layout) : "null") +
           ", \"xmin\": " + number(pcx, info.xmin) +
           ", \"ymin\": " + number(pcx, info.ymin) +
           ", \"bytesPerLine\": " + number(true, int16_t(info.bytes_per_line)) +
           ", \"horizontalDpi\": " + number(pcx, info.horizontal_dpi) +
           ", \"verticalDpi\": " + number(pcx, info.vertical_dpi) +
           ", \"paletteInfo\": " + number(pcx, info.palette_info);
}

std::string RegistryJson(pcxread_format format, const pcxread_page_info* first)
{
    const char* puid = pcxread_format_puid(format, first != nullptr ? first->version : 0xFF);
    const char* mime = pcxread_format_mime(format);
    return "\"puid\": " + (puid != nullptr ? JsonString(puid) : "null") +
           ", \"mime\": " + (mime != nullptr ? JsonString(mime) : "null");
}

void ForEachInParallel(size_t count, int jobs, const std::function<void(size_t)>& work,
                       const IdleThreads& idle)
{
    if (count == 0)
        return;
    // With 8 jobs and 3 items there are 3 workers; zero or negative jobs give 1.
    const size_t workers = jobs < 1 ? 1 : size_t(jobs) < count ? size_t(jobs) : count;
    std::atomic<size_t> next{0};
    // Set to the full number before any thread starts, so an early finisher cannot take itself for
    // the last. The work must not throw, as an exception leaving a thread ends the process.
    std::atomic<size_t> working{workers};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
        const std::function<void()>& then = --working == 0 ? idle.Recall : idle.Lend;
        // Either function may be empty, as with the default argument, and calling an empty one
        // would throw.
        if (then)
            then();
    };
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w)
        pool.emplace_back(worker);
    worker();
    // The worker refers to this function's locals, so every thread must end before it returns.
    for (std::thread& t : pool)
        t.join();
}

void SizeThreadStacks()
{
#if defined(__GLIBC__)
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, size_t(2) << 20);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
#endif
}

int UsableCores()
{
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        int count = 0;
        // Each step clears the lowest set bit, so a mask of binary 1011 counts 3.
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
#else
    cpu_set_t set;
    // The call fails where the kernel's processor mask is larger than cpu_set_t; the general count
    // below then serves.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? int(all) : 1;
}

// The cores are shared among the files worked on at once, rounded up: a share too large keeps
// no core idle (convert's files share its piece pool), one too small would.
int CoresPerFile(int jobs, size_t files)
{
    const int cores = UsableCores();
    const int filesAtOnce = jobs < int(files) ? jobs : int(files);
    // 15 cores and 4 files give (15 + 3) / 4 = 4 each; 4 cores and 8 files still give 1. Without
    // files or jobs the first branch avoids dividing by zero.
    return filesAtOnce < 1 ? cores : (cores + filesAtOnce - 1) / filesAtOnce;
}

} // namespace pcxhost
