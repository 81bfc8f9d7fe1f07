// The piece pool: one lock over the queue, the counts and every piece's Done. Its threads and
// the lent ones wait on WorkReady; an owner waiting for its pieces waits on its own Woken, so
// that a piece done wakes only the thread that waits for it.
#include "piece_pool.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pcxhost {

// A run meets few kinds (the PNG encoder's two); more is a fault of ours.
constexpr int MostStateKinds = 4;

struct PieceThread {
    const PieceStateKind* Kinds[MostStateKinds];
    void* States[MostStateKinds];
    int Count;
};

struct PiecePool {
    std::mutex Lock;
    std::condition_variable WorkReady;  // a piece queued, Stopping, or a loan ended
    // By Order, in queued order among equals: the page a document waits for is done first, and
    // written while the next are compressed (in queued order, every page in work would finish
    // late, together).
    std::deque<Piece*> Waiting;
    std::vector<std::thread> Threads;
    int Most;
    int Held;                           // HoldPoolCores
    int Idle;                           // threads waiting for a piece, lent ones among them
    bool Stopping;
    std::vector<PieceOwner*> Helping;   // owners asleep in a wait that runs any piece
    std::vector<PieceThread*> Spare;    // the states of threads that are not running pieces
};

void* PieceStateOf(PieceThread* thread, const PieceStateKind& kind)
{
    for (int i = 0; i < thread->Count; ++i)
        if (thread->Kinds[i] == &kind)
            return thread->States[i];
    assert(thread->Count < MostStateKinds);
    void* state = kind.Make();
    if (state != nullptr && thread->Count < MostStateKinds) {
        thread->Kinds[thread->Count] = &kind;
        thread->States[thread->Count++] = state;
    }
    return state;
}

namespace {

void FreeThread(PieceThread* thread)
{
    for (int i = 0; i < thread->Count; ++i)
        thread->Kinds[i]->Free(thread->States[i]);
    delete thread;
}

// Under the lock: the newest spare, whose states were the last in use; null when there is
// none. A new one is made after the lock is let go: a thread's first allocation makes its
// heap, which would hold the lock meanwhile.
PieceThread* TakeSpare(PiecePool* pool)
{
    if (pool->Spare.empty())
        return nullptr;
    PieceThread* thread = pool->Spare.back();
    pool->Spare.pop_back();
    return thread;
}

PieceThread* Made(PieceThread* spare) { return spare != nullptr ? spare : new PieceThread{}; }

bool MayStartThread(const PiecePool& pool) { return int(pool.Threads.size()) + pool.Held < pool.Most; }

// Under the lock, once piece ran (or was taken back): its owner may go as soon as the lock is
// let go, and neither is touched after this.
void Finish(Piece* piece)
{
    piece->Done = true;
    PieceOwner* owner = piece->Owner;
    ++owner->Done;
    if (owner->Asleep)
        owner->Woken.notify_all();
}

// Runs piece on the calling thread (thread null: a spare's states); called and left locked.
void RunUnlocked(PiecePool* pool, std::unique_lock<std::mutex>& hold, PieceThread* thread, Piece* piece)
{
    PieceThread* borrowed = thread == nullptr ? TakeSpare(pool) : nullptr;
    hold.unlock();
    if (thread == nullptr)
        borrowed = Made(borrowed);
    piece->Run(piece, thread != nullptr ? thread : borrowed);
    hold.lock();
    if (borrowed != nullptr)
        pool->Spare.push_back(borrowed);
    Finish(piece);
}

// Runs waiting pieces until the pool stops with none left (loan null) or the loan ends. A lent
// thread that leaves while pieces wait hands on the wake-up it may have taken for one of them.
void ServePieces(PiecePool* pool, PieceThread* thread, const PieceLoan* loan)
{
    std::unique_lock<std::mutex> hold(pool->Lock);
    for (;;) {
        ++pool->Idle;
        pool->WorkReady.wait(hold, [&] {
            return pool->Stopping || !pool->Waiting.empty() || (loan != nullptr && loan->Ended);
        });
        --pool->Idle;
        if (loan != nullptr && loan->Ended) {
            if (!pool->Waiting.empty())
                pool->WorkReady.notify_one();
            return;
        }
        if (pool->Waiting.empty())
            return;                     // stopping, with nothing left
        Piece* piece = pool->Waiting.front();
        pool->Waiting.pop_front();
        RunUnlocked(pool, hold, thread, piece);
    }
}

void RunPoolThread(PiecePool* pool)
{
    PieceThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(pool->Lock);
        thread = TakeSpare(pool);
    }
    thread = Made(thread);
    ServePieces(pool, thread, nullptr);
    std::lock_guard<std::mutex> hold(pool->Lock);
    pool->Spare.push_back(thread);
}

std::deque<Piece*>::iterator FirstOf(PiecePool* pool, const PieceOwner* owner)
{
    return std::find_if(pool->Waiting.begin(), pool->Waiting.end(),
                        [&](const Piece* piece) { return piece->Owner == owner; });
}

// Until done(), runs the pieces help allows while there are any, else sleeps on owner's Woken;
// hold locked.
template <typename Done>
void HelpUntil(PiecePool* pool, std::unique_lock<std::mutex>& hold, PieceThread* thread,
               PieceOwner* owner, PieceHelp help, Done done)
{
    while (!done()) {
        const auto next = help == PieceHelp::Any ? pool->Waiting.begin() : FirstOf(pool, owner);
        if (next != pool->Waiting.end()) {
            Piece* piece = *next;
            pool->Waiting.erase(next);
            RunUnlocked(pool, hold, thread, piece);
            continue;
        }
        // Its own pieces are queued by its own thread alone: only others' may come meanwhile.
        owner->Asleep = true;
        if (help == PieceHelp::Any)
            pool->Helping.push_back(owner);
        owner->Woken.wait(hold, [&] {
            return done() || (help == PieceHelp::Any && !pool->Waiting.empty());
        });
        owner->Asleep = false;
        if (help == PieceHelp::Any)
            pool->Helping.erase(std::find(pool->Helping.begin(), pool->Helping.end(), owner));
    }
}

// QueuePiece's work; hold locked.
Piece* Enqueue(PiecePool* pool, Piece* piece, PieceQueueing queueing)
{
    Piece* takenBack = nullptr;
    if (queueing == PieceQueueing::KeepNewestWaiting && pool->Idle <= int(pool->Waiting.size()) &&
        !MayStartThread(*pool)) {
        const auto own = FirstOf(pool, piece->Owner);
        if (own != pool->Waiting.end()) {
            takenBack = *own;
            pool->Waiting.erase(own);
        }
    }
    piece->Done = false;
    ++piece->Owner->Queued;
    auto at = pool->Waiting.end();
    while (at != pool->Waiting.begin() && (*(at - 1))->Order > piece->Order)
        --at;
    pool->Waiting.insert(at, piece);
    // A free thread takes it; where none is free, a new one where the run leaves a core, else
    // an owner asleep that runs any piece.
    if (pool->Idle > 0)
        pool->WorkReady.notify_one();
    if (int(pool->Waiting.size()) > pool->Idle) {
        if (MayStartThread(*pool))
            pool->Threads.emplace_back(RunPoolThread, pool);
        else if (!pool->Helping.empty())
            pool->Helping.front()->Woken.notify_all();
    }
    return takenBack;
}

} // namespace

PiecePool* StartPiecePool(int threads)
{
    PiecePool* pool = new PiecePool{};
    pool->Most = std::max(threads, 1);
    return pool;
}

int PoolCores(const PiecePool* pool) { return pool->Most; }

void HoldPoolCores(PiecePool* pool, int cores)
{
    if (pool == nullptr)
        return;
    std::lock_guard<std::mutex> hold(pool->Lock);
    pool->Held += cores;
}

void StopPiecePool(PiecePool* pool)
{
    if (pool == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(pool->Lock);
        pool->Stopping = true;
    }
    pool->WorkReady.notify_all();
    for (std::thread& thread : pool->Threads)
        thread.join();
    for (PieceThread* thread : pool->Spare)
        FreeThread(thread);
    delete pool;
}

PieceThread* TakePieceThread(PiecePool* pool)
{
    if (pool == nullptr)
        return new PieceThread{};
    PieceThread* spare = nullptr;
    {
        std::lock_guard<std::mutex> hold(pool->Lock);
        spare = TakeSpare(pool);
    }
    return Made(spare);
}

void GivePieceThread(PiecePool* pool, PieceThread* thread)
{
    if (pool == nullptr) {
        FreeThread(thread);
        return;
    }
    std::lock_guard<std::mutex> hold(pool->Lock);
    pool->Spare.push_back(thread);
}

Piece* QueuePiece(PiecePool* pool, Piece* piece, PieceQueueing queueing)
{
    std::lock_guard<std::mutex> hold(pool->Lock);
    return Enqueue(pool, piece, queueing);
}

void QueuePieceWithin(PiecePool* pool, Piece* piece, uint32_t window)
{
    PieceOwner* owner = piece->Owner;
    std::unique_lock<std::mutex> hold(pool->Lock);
    HelpUntil(pool, hold, nullptr, owner, PieceHelp::Any, [&] { return owner->Queued - owner->Done < window; });
    Enqueue(pool, piece, PieceQueueing::Queue);
}

void RunPiece(PiecePool* pool, PieceThread* thread, Piece* piece)
{
    std::unique_lock<std::mutex> hold(pool->Lock);
    RunUnlocked(pool, hold, thread, piece);
}

bool PieceDone(PiecePool* pool, const Piece* piece)
{
    std::lock_guard<std::mutex> hold(pool->Lock);
    return piece->Done;
}

void WaitForPiece(PiecePool* pool, PieceThread* thread, const Piece* piece, PieceHelp help)
{
    std::unique_lock<std::mutex> hold(pool->Lock);
    HelpUntil(pool, hold, thread, piece->Owner, help, [&] { return piece->Done; });
}

void WaitForPieces(PiecePool* pool, PieceThread* thread, PieceOwner* owner, uint32_t most,
                   PieceHelp help)
{
    std::unique_lock<std::mutex> hold(pool->Lock);
    HelpUntil(pool, hold, thread, owner, help, [&] { return owner->Queued - owner->Done <= most; });
}

void TakeBackPieces(PiecePool* pool, PieceOwner* owner)
{
    std::unique_lock<std::mutex> hold(pool->Lock);
    std::erase_if(pool->Waiting, [&](Piece* piece) {
        if (piece->Owner != owner)
            return false;
        Finish(piece);
        return true;
    });
    owner->Asleep = true;
    owner->Woken.wait(hold, [&] { return owner->Queued == owner->Done; });
    owner->Asleep = false;
}

void LendThread(PiecePool* pool, PieceLoan* loan)
{
    if (pool == nullptr)
        return;
    PieceThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(pool->Lock);
        if (loan->Ended)
            return;
        thread = TakeSpare(pool);
    }
    thread = Made(thread);
    ServePieces(pool, thread, loan);
    std::lock_guard<std::mutex> hold(pool->Lock);
    pool->Spare.push_back(thread);
}

void EndLoan(PiecePool* pool, PieceLoan* loan)
{
    if (pool == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(pool->Lock);
        loan->Ended = true;
    }
    pool->WorkReady.notify_all();
}

} // namespace pcxhost
