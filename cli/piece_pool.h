// The threads that compress the pieces of a run's pages (PNG groups, TIFF strips, G4 bands),
// whichever encoder queued them, so that the cores stay busy however many pages are encoded at
// once and by what. A piece is the encoder's: how it runs, what it holds and how its bytes are
// joined stay the encoder's; the pool only decides which thread runs which piece, and when.
#pragma once

#include <condition_variable>
#include <cstdint>

namespace pcxhost {

struct PiecePool;

// Per-thread state kept for the pieces a thread runs (the compressors of a PNG group, say):
// made the first time a piece on that thread asks for its kind, kept for the next pieces, freed
// when the pool stops. The pool never looks inside.
struct PieceStateKind {
    void* (*Make)();                // null when it cannot be made
    void (*Free)(void* state);
};

// The states of one thread: a pool's own, one lent to it, or an encoder's caller's.
struct PieceThread;
// Its state of kind, made if it has none yet; null when Make fails (asked again next time).
void* PieceStateOf(PieceThread* thread, const PieceStateKind& kind);

// Where a piece's owner (a page's encoder) keeps count of its pieces; all-zero to start, and
// the counts and Asleep under the pool's lock. One thread at a time waits on it.
struct PieceOwner {
    uint32_t Queued;                // pieces given to the pool so far
    uint32_t Done;                  // of them, run or taken back
    bool Asleep;
    std::condition_variable Woken;  // a piece of its done, or one queued that it may run
};

struct Piece;
using PieceRun = void (*)(Piece* piece, PieceThread* thread);

// One piece of work: an encoder's, its bytes its own. Done is set under the pool's lock once
// the piece ran; after that the pool does not touch it.
struct Piece {
    PieceRun Run;
    void* Of;                       // the encoder's record of the piece
    PieceOwner* Owner;
    uint32_t Order;                 // lower first (a page's position), in queued order among equals
    bool Done;
};

// What a page's encoder names as its pool: the run's, and the page's place in its queue.
struct PieceShare {
    PiecePool* Pool;                // null: none
    uint32_t Order;
};

// threads: the cores the run may keep busy, at least one. Its threads start as pieces wait for
// them, while they and the cores held stay below that. Started before any encoder that queues
// on it, stopped after every one of them finished or was abandoned.
PiecePool* StartPiecePool(int threads);
void StopPiecePool(PiecePool* pool);                // null is fine
int PoolCores(const PiecePool* pool);               // its threads as started
// Cores that the run's own threads keep busy (its jobs, its pages worked on at once, a thread
// that writes a document): no thread of the pool's starts for them. Negative: given back.
void HoldPoolCores(PiecePool* pool, int cores);    // null is fine

// The states for an encoder's calling thread: a spare of pool's, or (pool null) a thread's own.
PieceThread* TakePieceThread(PiecePool* pool);
void GivePieceThread(PiecePool* pool, PieceThread* thread);   // back where it came from

enum class PieceQueueing {
    Queue,
    // While every thread is busy and none may start, an owner keeps one piece waiting, the
    // newest: the one it had waiting is taken back and returned for its caller to run (RunPiece).
    KeepNewestWaiting,
};
Piece* QueuePiece(PiecePool* pool, Piece* piece, PieceQueueing queueing = PieceQueueing::Queue);
// Queues piece once its owner has fewer than window pieces not done, running any waiting
// pieces meanwhile (as PieceHelp::Any), under one hold of the pool's lock: between two, the
// pool's threads coming back for work take the lock and the caller sleeps on it.
void QueuePieceWithin(PiecePool* pool, Piece* piece, uint32_t window);
// Runs a piece QueuePiece gave back on the calling thread, and marks it done.
void RunPiece(PiecePool* pool, PieceThread* thread, Piece* piece);
bool PieceDone(PiecePool* pool, const Piece* piece);

// What a thread waiting for its pieces does meanwhile: runs its owner's own that still wait,
// or any that wait (lowest order first); it sleeps only while there is none.
enum class PieceHelp { Own, Any };
// thread: the caller's states, or null for a spare of the pool's while it runs a piece.
void WaitForPiece(PiecePool* pool, PieceThread* thread, const Piece* piece, PieceHelp help);
// Until owner has at most most pieces not done.
void WaitForPieces(PiecePool* pool, PieceThread* thread, PieceOwner* owner, uint32_t most,
                   PieceHelp help);
// Takes owner's waiting pieces out of the queue unrun (counted done, Done set) and waits for
// those being run.
void TakeBackPieces(PiecePool* pool, PieceOwner* owner);

// A thread of the run with nothing left of its own (a page worker past the last page, a job
// past the last file) lends itself: it runs waiting pieces as the pool's own threads do, until
// the loan ends. EndLoan is called by whoever knows that no more pieces will come that the
// loan's threads should wait for (the last of them to finish its own work); a thread lent after
// that returns at once. Both take a null pool.
struct PieceLoan {
    bool Ended;                     // under the pool's lock; all-zero: open
};
void LendThread(PiecePool* pool, PieceLoan* loan);
void EndLoan(PiecePool* pool, PieceLoan* loan);

} // namespace pcxhost
