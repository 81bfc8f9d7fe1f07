// Several pages of one document worked on at once and taken in their order: workers begin the
// pages one after another as far as a window allows, and the caller takes each finished page in
// page order, to commit its file or append it to the document. What a page is worked into
// (a finished file waiting for its name, an encoded TIFF page, a PDF stream) is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pcxhost {

// What may be in work and waiting at once. Items begun and not yet taken are at most twice
// Threads, and their bytes (the caller's measure, the raw page size say) at most Bytes; one
// item of any size may always begin when no other is waiting.
struct PageWindow {
    int Threads;                    // items worked on at once, at least 1
    uint64_t Bytes;
};

// Works on item (0 to count - 1) on worker (0 to Threads - 1). A worker does one item at a
// time, so state of its own (a reader of the file, say) needs no lock.
using PageWork = std::function<void(uint32_t item, int worker)>;

struct PagePipeline;

// Starts the workers over itemBytes.size() items, itemBytes[i] being item i's size.
PagePipeline* StartPages(const std::vector<uint64_t>& itemBytes, const PageWindow& window,
                         PageWork work);
// Waits until the next item in order is done and sets *item to it; false once every item was
// taken. The item's result may be used until the next call.
bool TakeNextPage(PagePipeline* pipeline, uint32_t* item);
// Begins no more items, waits for the ones in work, and releases the pipeline. *begun: items
// below it were worked on in full; those of them not taken are the caller's to discard.
void StopPages(PagePipeline* pipeline, uint32_t* begun);

} // namespace pcxhost
