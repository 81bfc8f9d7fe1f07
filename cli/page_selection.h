// --page N and --pages LIST: which pages of a file convert takes, in the file's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcxhost {

// Pages counting from 1, as the command line names them; empty: every page.
struct PageSelection {
    struct Range {
        uint32_t First, Last;       // First <= Last
    };
    std::vector<Range> Ranges;
};

// "3", "1-3,5", "2-" (to the last page); false for anything else (0, "3-1", "", "1,,2").
bool ParsePageSelection(const std::string& text, PageSelection* selection);
// What the selection takes of a file of pages, as indices from 0, ascending, each once. False
// with a reason when it names a page past the end.
bool SelectPages(const PageSelection& selection, uint32_t pages, std::vector<uint32_t>* indices,
                 std::string* reason);

} // namespace pcxhost
