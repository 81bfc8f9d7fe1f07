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

// What a thread does once it finds no work left to begin while others are still at theirs:
// Lend gives the thread to what those others use (the run's piece pool, say) and returns
// once Recall was called, which the last thread to finish does. Either may be empty; Recall
// may come before a Lend begins, which then returns at once.
struct IdleThreads {
    std::function<void()> Lend;
    std::function<void()> Recall;
};

struct PagePipeline;

// Starts the workers over itemBytes.size() items, itemBytes[i] being item i's size. A worker
// that finds no item left to begin (or the pipeline stopping) calls idle.Lend, the last to
// finish idle.Recall.
PagePipeline* StartPages(const std::vector<uint64_t>& itemBytes, const PageWindow& window,
                         PageWork work, IdleThreads idle = {});
// Waits until the next item in order is done and sets *item to it; false once every item was
// taken. The item's result may be used until the next call.
bool TakeNextPage(PagePipeline* pipeline, uint32_t* item);
// Begins no more items, waits for the ones in work, and releases the pipeline. *begun: items
// below it were worked on in full; those of them not taken are the caller's to discard.
void StopPages(PagePipeline* pipeline, uint32_t* begun);

} // namespace pcxhost
