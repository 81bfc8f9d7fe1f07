// The page pipeline's workers and window: one lock over the counters, one condition for every
// change (an item done, one taken, the stop), since a change lets either side go on.
#include "page_pipeline.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pcxhost {

struct PagePipeline {
    std::vector<uint64_t> ItemBytes;
    PageWindow Window;
    PageWork Work;
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<bool> Done;
    uint32_t NextToBegin;
    uint32_t NextToTake;
    uint64_t BytesWaiting;          // of the items begun and not taken
    bool Stopping;
    IdleThreads Idle;
    int Working;                    // workers not yet out of items
    // Every worker was made. None begins before: making a thread maps its stack, which waits
    // for the address space while the workers already begun fault in their first memory (a
    // 20-page fax on 15 cores: the last workers made up to 4 ms late, against under 1 ms).
    bool Started;
    std::vector<std::thread> Workers;
};

namespace {

uint32_t ItemCount(const PagePipeline& pipeline) { return uint32_t(pipeline.ItemBytes.size()); }

bool MayBegin(const PagePipeline& pipeline)
{
    const uint32_t next = pipeline.NextToBegin;
    if (next >= ItemCount(pipeline))
        return false;
    if (next == pipeline.NextToTake)
        return true;                // nothing waits: any size may begin
    return next - pipeline.NextToTake < 2 * uint32_t(pipeline.Window.Threads) &&
           pipeline.BytesWaiting + pipeline.ItemBytes[next] <= pipeline.Window.Bytes;
}

void RunWorker(PagePipeline* pipeline, int worker)
{
    std::unique_lock<std::mutex> hold(pipeline->Lock);
    pipeline->Changed.wait(hold, [&] { return pipeline->Started; });
    for (;;) {
        pipeline->Changed.wait(hold, [&] {
            return pipeline->Stopping || pipeline->NextToBegin >= ItemCount(*pipeline) ||
                   MayBegin(*pipeline);
        });
        if (pipeline->Stopping || pipeline->NextToBegin >= ItemCount(*pipeline))
            break;
        const uint32_t item = pipeline->NextToBegin++;
        pipeline->BytesWaiting += pipeline->ItemBytes[item];
        hold.unlock();
        pipeline->Work(item, worker);
        hold.lock();
        pipeline->Done[item] = true;
        pipeline->Changed.notify_all();
    }
    const bool last = --pipeline->Working == 0;
    hold.unlock();
    const std::function<void()>& then = last ? pipeline->Idle.Recall : pipeline->Idle.Lend;
    if (then)
        then();
}

} // namespace

PagePipeline* StartPages(const std::vector<uint64_t>& itemBytes, const PageWindow& window,
                         PageWork work, IdleThreads idle)
{
    PagePipeline* pipeline = new PagePipeline{};
    pipeline->ItemBytes = itemBytes;
    pipeline->Window = window;
    if (pipeline->Window.Threads < 1)
        pipeline->Window.Threads = 1;
    pipeline->Work = std::move(work);
    pipeline->Done.assign(itemBytes.size(), false);
    const size_t workers = size_t(pipeline->Window.Threads) < itemBytes.size()
                               ? size_t(pipeline->Window.Threads)
                               : itemBytes.size();
    pipeline->Idle = std::move(idle);
    pipeline->Working = int(workers);
    for (size_t w = 0; w < workers; ++w)
        pipeline->Workers.emplace_back(RunWorker, pipeline, int(w));
    {
        std::lock_guard<std::mutex> hold(pipeline->Lock);
        pipeline->Started = true;
    }
    pipeline->Changed.notify_all();
    return pipeline;
}

bool TakeNextPage(PagePipeline* pipeline, uint32_t* item)
{
    std::unique_lock<std::mutex> hold(pipeline->Lock);
    if (pipeline->NextToTake >= ItemCount(*pipeline))
        return false;
    const uint32_t next = pipeline->NextToTake;
    pipeline->Changed.wait(hold, [&] { return bool(pipeline->Done[next]); });
    ++pipeline->NextToTake;
    pipeline->BytesWaiting -= pipeline->ItemBytes[next];
    pipeline->Changed.notify_all();
    *item = next;
    return true;
}

void StopPages(PagePipeline* pipeline, uint32_t* begun)
{
    {
        std::lock_guard<std::mutex> hold(pipeline->Lock);
        pipeline->Stopping = true;
    }
    pipeline->Changed.notify_all();
    for (std::thread& worker : pipeline->Workers)
        worker.join();
    *begun = pipeline->NextToBegin;
    delete pipeline;
}

} // namespace pcxhost
