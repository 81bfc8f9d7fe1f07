// ParsePageSelection and SelectPages.
#include "page_selection.h"

#include <algorithm>
#include <cstdlib>

namespace pcxhost {

namespace {

// Cannot clash with a typed page, as ParsePage stops at 99999.
constexpr uint32_t ToTheEnd = UINT32_MAX;

// A page number of 1 to 99999 filling text; false otherwise.
bool ParsePage(const std::string& text, uint32_t* page)
{
    // Five digits at most keep strtoul far from overflow, and digits only rule out the signs and
    // spaces it would skip.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *page = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
    return *page >= 1;
}

} // namespace

bool ParsePageSelection(const std::string& text, PageSelection* selection)
{
    PageSelection parsed;
    size_t start = 0;
    // Equality is let in so that "" and the end of "1," still give one empty item, which ParsePage
    // refuses.
    while (start <= text.size()) {
        // For the last item find gives npos; held to the text's size, it makes start size + 1 and
        // ends the loop, where npos + 1 would wrap to 0 and begin again.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t dash = item.find('-');
        PageSelection::Range range;
        if (dash == std::string::npos) {
            if (!ParsePage(item, &range.First))
                return false;
            range.Last = range.First;
        } else if (!ParsePage(item.substr(0, dash), &range.First)) {
            return false;
        } else if (dash + 1 == item.size()) {
            range.Last = ToTheEnd;
        } else if (!ParsePage(item.substr(dash + 1), &range.Last) || range.Last < range.First) {
            return false;
        }
        parsed.Ranges.push_back(range);
        start = comma + 1;
    }
    *selection = parsed;
    return true;
}

bool SelectPages(const PageSelection& selection, uint32_t pages, std::vector<uint32_t>* indices,
                 std::string* reason)
{
    indices->clear();
    if (selection.Ranges.empty()) {
        for (uint32_t i = 0; i < pages; ++i)
            indices->push_back(i);
        return true;
    }
    // Marking pages first puts them in file order without repeats: "5,1-3,2" gives indices 0, 1,
    // 2, 4.
    std::vector<bool> taken(pages, false);
    for (const PageSelection::Range& range : selection.Ranges) {
        // In a file of 5 pages "2-" ends at 5, while "7-" ends at 7 and so is refused below
        // instead of silently taking nothing.
        const uint32_t last = range.Last == ToTheEnd ? std::max(range.First, pages) : range.Last;
        if (last > pages) {
            *reason = "no page " + std::to_string(last) + ": the file has " + std::to_string(pages) +
                      (pages == 1 ? " page" : " pages");
            return false;
        }
        for (uint32_t page = range.First; page <= last; ++page)
            taken[page - 1] = true;
    }
    for (uint32_t i = 0; i < pages; ++i)
        if (taken[i])
            indices->push_back(i);
    return true;
}

} // namespace pcxhost
