// The row-streaming PNG encoder. Rows are gathered into groups of about GroupBytes; each group
// is filtered and compressed by itself (libdeflate, or zlib where its run-length mode wins), on
// a worker thread when the page has more than one group. A group that is not the last ends on a
// byte boundary without ending the stream: zlib's sync flush leaves it so, and libdeflate's
// output is made so (its final block's BFINAL bit cleared, an empty stored block after it).
// So the groups join into one zlib stream, whose Adler-32 is combined from theirs. Groups are cut
// by row count alone, never by thread count or timing: the bytes are the same however many
// threads ran.
#include "png_encoder.h"

#include "deflate_blocks.h"
#include "png_filters.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace pcxhost {

namespace {

// Raw bytes per group. Larger groups lose less to the compressor starting afresh at each group
// (its window is empty there): 1% at this size against 1 MiB groups, for a quarter of the memory
// per group in flight and more groups to spread over cores.
constexpr size_t GroupBytes = size_t(1) << 18;

// Workers for one page at most. Beyond eight the decoder feeding them and the file they are
// written to set the pace (a 6000 x 4000 photograph: 0.16 s on 8, 0.13 s on 15), while each
// adds its compressor's state and groups in flight (about 1.5 MiB) to the memory.
constexpr int MaxThreads = 8;

// How the rows of one page are compressed. libdeflate is several times faster than zlib at the
// same size wherever rows repeat; on a noisy photograph, though, matches are little more than
// repeats of the byte before, and zlib's run-length mode is smaller and faster than either.
// Either tries both cheaply on each group: run-length, and a quick libdeflate pass (level 1)
// over the same filtered bytes; only where the quick pass wins (drawings, text, flat colour)
// are the rows filtered and compressed again, by libdeflate at Level.
enum class Library { Libdeflate, RunLength, Either };
struct Method {
    Library Compressor;
    int Level;                  // libdeflate's 1..12 (Libdeflate, and Either's second pass)
    PngFilter Filter;           // for Libdeflate and RunLength, and Either's trial
    PngFilter MatchFilter;      // Either's second pass
};
constexpr int QuickLevel = 1;

// What each level does, for three kinds of rows: samples of 8 bits (gray, RGB, RGBA), where
// filters predict; 8-bit palette indices and pixels below a byte, where neighbouring bytes
// predict nothing and filters only cost time.
struct LevelChoice {
    PngLevel Level;
    Method Samples;             // 8-bit gray, RGB, RGBA
    Method Indices;             // 8-bit palette
    Method SubByte;             // 1 and 4 bits, gray or palette
    uint8_t ZlibFlags;          // FLG of the zlib header: FLEVEL and a check making it % 31 == 0
};
// Measured on the benchmark's pages (bench/png) and an RGB drawing: on the noisy photograph
// run-length with the Average filter is 8% smaller than libdeflate at level 6 and four times as
// fast, while on the drawing it is four times larger, which Either's second pass avoids. Packed
// pages want real matches, where libdeflate at 6 is as small as zlib at 6 in a quarter of the
// time. libdeflate's level 1 is its fastest on 8-bit indices, but on the long runs of 1- and
// 4-bit pages level 2 is twice as fast, and there level 5 is 10-20% faster than 6 for 1-3% more. Best spends libdeflate's slowest search on every page.
constexpr Method Unfiltered(int level)
{
    return {Library::Libdeflate, level, PngFilter::None, PngFilter::None};
}
const LevelChoice LevelChoices[] = {
    {PngLevel::Default, {Library::Either, 6, PngFilter::Average, PngFilter::Adaptive},
     Unfiltered(6), Unfiltered(5), 0x9C},
    {PngLevel::Fastest, {Library::Libdeflate, 1, PngFilter::Up, PngFilter::Up},
     Unfiltered(1), Unfiltered(2), 0x01},
    {PngLevel::Best, {Library::Libdeflate, 12, PngFilter::Adaptive, PngFilter::Adaptive},
     Unfiltered(12), Unfiltered(12), 0xDA},
};
static_assert((0x78 * 256 + 0x9C) % 31 == 0 && (0x78 * 256 + 0x01) % 31 == 0 &&
              (0x78 * 256 + 0xDA) % 31 == 0);

// What every group of a page is compressed with.
struct GroupShape {
    size_t RowBytes;
    size_t PixelBytes;
    Method How;
    bool Unfiltered;            // How filters nothing: rows go straight into Filtered, no Raw
};

// Bytes that growing leaves as they were: every byte of a group's buffers is written before it
// is read, so clearing them first would only touch memory (a fresh page each 4 KiB) for
// nothing; the compressed output touches only as much of its room as it fills.
template <typename T>
struct LeftAsIs : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = LeftAsIs<U>;
    };
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using Buffer = std::vector<uint8_t, LeftAsIs<uint8_t>>;

struct Group {
    Buffer Raw;                     // the raw row above the group, then its rows
    uint32_t Rows;
    bool Last;                      // ends the zlib stream
    Buffer Filtered;                // Rows x (1 + RowBytes)
    Buffer Deflated;
    size_t DeflatedBytes;
    uint32_t Adler;                 // of Filtered
    bool Failed;
    const GroupShape* Shape;        // its page's, while it is in a pool
    Piece Job;
};

// The compressors a method needs, used by one thread at a time.
struct Compressor {
    libdeflate_compressor* Deflate; // at the method's level
    libdeflate_compressor* Quick;   // Either's trial
    z_stream RunLength;
    bool RunLengthReady;
};

bool StartCompressor(const Method& how, Compressor* compressor)
{
    *compressor = Compressor{};
    bool ok = true;
    if (how.Compressor != Library::RunLength) {
        compressor->Deflate = libdeflate_alloc_compressor(how.Level);
        ok = compressor->Deflate != nullptr;
    }
    if (how.Compressor != Library::Libdeflate) {
        compressor->RunLengthReady =
            deflateInit2(&compressor->RunLength, 6, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
        ok = ok && compressor->RunLengthReady;
    }
    if (how.Compressor == Library::Either) {
        compressor->Quick = libdeflate_alloc_compressor(QuickLevel);
        ok = ok && compressor->Quick != nullptr;
    }
    return ok;
}

void StopCompressor(Compressor* compressor)
{
    if (compressor->Deflate != nullptr)
        libdeflate_free_compressor(compressor->Deflate);
    if (compressor->Quick != nullptr)
        libdeflate_free_compressor(compressor->Quick);
    if (compressor->RunLengthReady)
        deflateEnd(&compressor->RunLength);
    *compressor = Compressor{};
}

// The compressors of a thread, one for each method it has met (a run meets at most three:
// its level's Samples, Indices and SubByte), each started when first needed and kept.
struct CompressorCache {
    Method Methods[4];
    Compressor Compressors[4];
    int Count;                      // started so far; past 4 the oldest slot is reused
};

Compressor* CompressorFor(CompressorCache* cache, const Method& how)
{
    const int used = cache->Count < 4 ? cache->Count : 4;
    for (int i = 0; i < used; ++i)
        if (cache->Methods[i].Compressor == how.Compressor && cache->Methods[i].Level == how.Level)
            return &cache->Compressors[i];
    const int slot = cache->Count++ % 4;
    StopCompressor(&cache->Compressors[slot]);
    cache->Methods[slot] = how;
    if (!StartCompressor(how, &cache->Compressors[slot])) {
        StopCompressor(&cache->Compressors[slot]);
        cache->Methods[slot] = {};      // no match for any method: tried again next time
        return nullptr;
    }
    return &cache->Compressors[slot];
}

void StopCompressors(CompressorCache* cache)
{
    for (Compressor& compressor : cache->Compressors)
        StopCompressor(&compressor);
    *cache = CompressorCache{};
}

// What a thread keeps from one page to the next: its compressors, and the groups of the last
// page encoded on it, their buffers kept (the next page fills them rather than map and clear
// fresh memory; never more than that page had at once).
const PieceStateKind CompressorsKind = {
    [] { return static_cast<void*>(new CompressorCache{}); },
    [](void* state) {
        CompressorCache* cache = static_cast<CompressorCache*>(state);
        StopCompressors(cache);
        delete cache;
    },
};
struct SpareGroups {
    std::vector<std::unique_ptr<Group>> Groups;
};
const PieceStateKind SpareGroupsKind = {
    [] { return static_cast<void*>(new SpareGroups{}); },
    [](void* state) { delete static_cast<SpareGroups*>(state); },
};

// Turns the complete raw deflate stream data[0..bytes) into one that continues: finds where
// its final block starts and ends (deflate_blocks.h walks the codes, no output is made),
// clears that block's BFINAL bit and appends an empty stored block, which ends on a byte
// boundary. data has room for 5 more bytes. The new length, or 0 when the stream does not
// read as exactly expectBytes of data.
size_t MakeContinuable(uint8_t* data, size_t bytes, size_t expectBytes)
{
    DeflateEnds ends;
    if (!FindDeflateEnds(data, bytes, expectBytes, &ends) || ends.OutputBytes != expectBytes)
        return 0;
    const uint64_t finalStart = ends.FinalStart;
    const uint64_t endBit = ends.EndBit;
    data[finalStart / 8] &= uint8_t(~(1u << (finalStart % 8)));
    const unsigned usedBits = unsigned(endBit % 8);
    if (usedBits != 0)
        data[endBit / 8] &= uint8_t((1u << usedBits) - 1);  // the padding is ours to define
    // The stored block's header: BFINAL 0 and BTYPE 00, three zero bits, then padding to the
    // byte; then LEN 0 and NLEN 0xFFFF.
    size_t length = size_t((endBit + 3 + 7) / 8);
    for (size_t i = size_t((endBit + 7) / 8); i < length; ++i)
        data[i] = 0;
    const uint8_t storedEmpty[] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(data + length, storedEmpty, sizeof storedEmpty);
    return length + sizeof storedEmpty;
}

// zlib ends a group that is not the last with a sync flush: byte-aligned, the stream open.
size_t CompressRunLength(Compressor* compressor, Group* group)
{
    z_stream& z = compressor->RunLength;
    if (deflateReset(&z) != Z_OK)
        return 0;
    const size_t inBytes = group->Filtered.size();
    group->Deflated.resize(deflateBound(&z, uLong(inBytes)) + 64);
    z.next_in = group->Filtered.data();
    z.avail_in = uInt(inBytes);
    const int flush = group->Last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const size_t done = size_t(z.total_out);
        z.next_out = group->Deflated.data() + done;
        z.avail_out = uInt(group->Deflated.size() - done);
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_END || (result == Z_OK && z.avail_out != 0 && z.avail_in == 0))
            return size_t(z.total_out);
        if (result != Z_OK && result != Z_BUF_ERROR)
            return 0;
        group->Deflated.resize(group->Deflated.size() * 2);
    }
}

// The whole group as one raw deflate stream into out (with room for the 5 bytes that
// MakeContinuable adds); its length, 0 on failure.
size_t CompressWithLibdeflate(libdeflate_compressor* deflate, const Group& group,
                              Buffer* out)
{
    const size_t bound = libdeflate_deflate_compress_bound(deflate, group.Filtered.size());
    out->resize(bound + 5);
    return libdeflate_deflate_compress(deflate, group.Filtered.data(), group.Filtered.size(),
                                       out->data(), bound);
}

size_t FinishLibdeflate(Group* group, size_t bytes)
{
    if (bytes == 0 || group->Last)
        return bytes;
    return MakeContinuable(group->Deflated.data(), bytes, group->Filtered.size());
}

void FilterGroup(const GroupShape& shape, PngFilter filter, Group* group)
{
    const size_t rowBytes = shape.RowBytes;
    group->Filtered.resize(size_t(group->Rows) * (1 + rowBytes));
    for (uint32_t r = 0; r < group->Rows; ++r) {
        const uint8_t* prior = group->Raw.data() + size_t(r) * rowBytes;
        uint8_t* out = group->Filtered.data() + size_t(r) * (1 + rowBytes);
        if (filter == PngFilter::Adaptive)
            FilterRowAdaptive(prior + rowBytes, prior, rowBytes, shape.PixelBytes, out);
        else
            FilterRow(filter, prior + rowBytes, prior, rowBytes, shape.PixelBytes, out);
    }
}

size_t CompressFiltered(const GroupShape& shape, Compressor* compressor, Group* group)
{
    const Method& how = shape.How;
    switch (how.Compressor) {
    case Library::Libdeflate:
        return FinishLibdeflate(group,
                                CompressWithLibdeflate(compressor->Deflate, *group, &group->Deflated));
    case Library::RunLength:
        return CompressRunLength(compressor, group);
    case Library::Either:
        break;
    }
    // The quick pass is only measured: run-length then writes over it.
    const size_t quick = CompressWithLibdeflate(compressor->Quick, *group, &group->Deflated);
    const size_t runLength = CompressRunLength(compressor, group);
    if (runLength == 0 || quick == 0 || runLength <= quick)
        return runLength;
    if (how.MatchFilter != how.Filter)
        FilterGroup(shape, how.MatchFilter, group);
    return FinishLibdeflate(group,
                            CompressWithLibdeflate(compressor->Deflate, *group, &group->Deflated));
}

void CompressGroup(const GroupShape& shape, Compressor* compressor, Group* group)
{
    if (!shape.Unfiltered)
        FilterGroup(shape, shape.How.Filter, group);
    group->DeflatedBytes = CompressFiltered(shape, compressor, group);
    group->Adler = uint32_t(libdeflate_adler32(1, group->Filtered.data(), group->Filtered.size()));
    group->Failed = group->DeflatedBytes == 0;
}

size_t PixelBits(const PngImage& image)
{
    switch (image.Color) {
    case PngColor::Gray:
    case PngColor::Palette:
        return size_t(image.BitDepth);
    case PngColor::Rgb:
        return 24;
    case PngColor::Rgba:
        return 32;
    }
    return 0;
}

uint8_t ColorTypeByte(PngColor color)
{
    switch (color) {
    case PngColor::Gray:
        return 0;
    case PngColor::Rgb:
        return 2;
    case PngColor::Palette:
        return 3;
    case PngColor::Rgba:
        return 6;
    }
    return 0;
}

// Why the layout has no PNG form, or null when it has one.
const char* LayoutProblem(const PngImage& image)
{
    if (image.Width < 1 || image.Height < 1 || image.Width > 0x7FFFFFFFu ||
        image.Height > 0x7FFFFFFFu)
        return "the width and height must be 1 to 2^31 - 1";
    switch (image.Color) {
    case PngColor::Gray:
        if (image.BitDepth != 1 && image.BitDepth != 4 && image.BitDepth != 8)
            return "gray images here have 1, 4 or 8 bits";
        return nullptr;
    case PngColor::Palette:
        if (image.BitDepth != 1 && image.BitDepth != 4 && image.BitDepth != 8)
            return "palette images here have 1, 4 or 8 bits";
        if (image.Palette == nullptr || image.PaletteEntries < 1 ||
            image.PaletteEntries > (1 << image.BitDepth))
            return "a palette image needs 1 to 2^depth colours";
        return nullptr;
    case PngColor::Rgb:
    case PngColor::Rgba:
        if (image.BitDepth != 8)
            return "colour images here have 8 bits per sample";
        return nullptr;
    }
    return "an unknown colour type";
}

void PutBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

struct Span {
    const uint8_t* Data;
    size_t Bytes;
};

} // namespace

struct PngEncoder {
    std::FILE* Out;
    GroupShape Shape;
    uint8_t ZlibFlags;
    uint32_t Height;
    uint32_t RowsIn;                // rows handed over so far
    uint32_t RowsPerGroup;
    bool Failed;
    std::string Error;
    bool HeaderWritten;             // the zlib header went out, in the first IDAT
    uint32_t Adler;                 // of every group written so far
    std::unique_ptr<Group> Filling; // the group rows are copied into, or null
    std::vector<uint8_t> LastRow;   // the raw row above the next group (zeros at first)
    std::vector<std::unique_ptr<Group>> Spare;
    // The caller's thread's states, for the groups it compresses itself (Inline): a spare of
    // the shared pool's (a run's pages reuse its compressors rather than start them afresh),
    // or the encoder's own (ThreadFrom null).
    PieceThread* Thread;
    PiecePool* ThreadFrom;
    Compressor* Inline;

    // Groups go to Pool's threads when Window > 1: the settings' shared pool, or the
    // encoder's own, started at the first group that is not the last.
    int Window;                     // groups compressed at once at most: at most the page's
    PiecePool* Pool;                // groups, and MaxThreads; null until needed
    bool OwnsPool;
    uint32_t Order;                 // its share's
    PieceOwner Owner;
    std::deque<std::unique_ptr<Group>> InFlight;    // submitted, in file order
};

namespace {

void Fail(PngEncoder* encoder, const std::string& reason)
{
    if (!encoder->Failed) {
        encoder->Failed = true;
        encoder->Error = reason;
    }
}

void WriteChunk(PngEncoder* encoder, const char type[4], const Span* parts, size_t partCount)
{
    if (encoder->Failed)
        return;
    size_t length = 0;
    for (size_t i = 0; i < partCount; ++i)
        length += parts[i].Bytes;
    if (length > 0x7FFFFFFFu) {
        Fail(encoder, "a chunk too large for PNG");
        return;
    }
    uint8_t head[8];
    PutBigEndian32(head, uint32_t(length));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    bool written = std::fwrite(head, 1, 8, encoder->Out) == 8;
    for (size_t i = 0; i < partCount && written; ++i) {
        crc = libdeflate_crc32(crc, parts[i].Data, parts[i].Bytes);
        written = std::fwrite(parts[i].Data, 1, parts[i].Bytes, encoder->Out) == parts[i].Bytes;
    }
    uint8_t tail[4];
    PutBigEndian32(tail, crc);
    if (!written || std::fwrite(tail, 1, 4, encoder->Out) != 4)
        Fail(encoder, std::string("cannot write: ") + std::strerror(errno));
}

void WriteGroup(PngEncoder* encoder, const Group& group)
{
    if (group.Failed) {
        Fail(encoder, "the compressor failed (out of memory?)");
        return;
    }
    const uint8_t zlibHeader[] = {0x78, encoder->ZlibFlags};
    encoder->Adler = uint32_t(adler32_combine(encoder->Adler, group.Adler,
                                              z_off_t(group.Filtered.size())));
    uint8_t adler[4];
    PutBigEndian32(adler, encoder->Adler);
    Span parts[3];
    size_t count = 0;
    if (!encoder->HeaderWritten)
        parts[count++] = {zlibHeader, sizeof zlibHeader};
    parts[count++] = {group.Deflated.data(), group.DeflatedBytes};
    if (group.Last)
        parts[count++] = {adler, sizeof adler};
    encoder->HeaderWritten = true;
    WriteChunk(encoder, "IDAT", parts, count);
}

void Recycle(PngEncoder* encoder, std::unique_ptr<Group> group)
{
    encoder->Spare.push_back(std::move(group));
}

// A group on whichever thread runs it, with that thread's compressors.
void RunGroup(Piece* piece, PieceThread* thread)
{
    Group* group = static_cast<Group*>(piece->Of);
    CompressorCache* cache = static_cast<CompressorCache*>(PieceStateOf(thread, CompressorsKind));
    if (Compressor* compressor = cache != nullptr ? CompressorFor(cache, group->Shape->How) : nullptr)
        CompressGroup(*group->Shape, compressor, group);
    else
        group->Failed = true;
}

// Writes the oldest group in flight once it is compressed. While it is not, the caller's
// thread compresses the encoder's own groups still waiting for a worker (the oldest first)
// rather than wait: so a core is never idle while this page has work queued, however many
// pages share the workers.
void WriteOldest(PngEncoder* encoder)
{
    WaitForPiece(encoder->Pool, encoder->Thread, &encoder->InFlight.front()->Job, PieceHelp::Own);
    std::unique_ptr<Group> oldest = std::move(encoder->InFlight.front());
    encoder->InFlight.pop_front();
    WriteGroup(encoder, *oldest);
    Recycle(encoder, std::move(oldest));
}

void Submit(PngEncoder* encoder, std::unique_ptr<Group> group)
{
    // One group alone, or no threads to spare: the caller's thread does the work.
    if (encoder->Window <= 1 || (group->Last && encoder->InFlight.empty())) {
        CompressGroup(encoder->Shape, encoder->Inline, group.get());
        WriteGroup(encoder, *group);
        Recycle(encoder, std::move(group));
        return;
    }
    if (encoder->Pool == nullptr) {
        encoder->Pool = StartPiecePool(encoder->Window);
        encoder->OwnsPool = true;
    }
    Group* queued = group.get();
    queued->Shape = &encoder->Shape;
    queued->Job = {RunGroup, queued, &encoder->Owner, encoder->Order, false};
    encoder->InFlight.push_back(std::move(group));
    // Every thread busy and none to start: one group of the page waits for whichever thread
    // is free first (a worker past its own pages, say), the newest; the caller's thread
    // compresses the older one now, so that the groups come out in file order.
    if (Piece* older = QueuePiece(encoder->Pool, &queued->Job, PieceQueueing::KeepNewestWaiting))
        RunPiece(encoder->Pool, encoder->Thread, older);
    // Two groups beyond the window keep its workers busy while the oldest is written; a done
    // one goes out at once.
    while (!encoder->InFlight.empty() &&
           (encoder->InFlight.size() >= size_t(encoder->Window + 2) ||
            PieceDone(encoder->Pool, &encoder->InFlight.front()->Job)))
        WriteOldest(encoder);
}

// Takes back what the encoder has in flight: its groups still queued leave the queue, the
// ones being compressed are waited for. Then its own workers stop.
void CallBackGroups(PngEncoder* encoder)
{
    if (encoder->Pool == nullptr)
        return;
    TakeBackPieces(encoder->Pool, &encoder->Owner);
    encoder->InFlight.clear();
    if (encoder->OwnsPool)
        StopPiecePool(encoder->Pool);
    encoder->Pool = nullptr;
}

std::unique_ptr<Group> TakeGroup(PngEncoder* encoder)
{
    std::unique_ptr<Group> group;
    if (!encoder->Spare.empty()) {
        group = std::move(encoder->Spare.back());
        encoder->Spare.pop_back();
    } else if (encoder->ThreadFrom != nullptr) {
        SpareGroups* spare = static_cast<SpareGroups*>(PieceStateOf(encoder->Thread, SpareGroupsKind));
        if (spare != nullptr && !spare->Groups.empty()) {
            group = std::move(spare->Groups.back());
            spare->Groups.pop_back();
        }
    }
    if (group == nullptr)
        group = std::make_unique<Group>();
    const size_t rowBytes = encoder->Shape.RowBytes;
    if (encoder->Shape.Unfiltered) {
        group->Filtered.resize(size_t(encoder->RowsPerGroup) * (1 + rowBytes));
    } else {
        group->Raw.resize((size_t(encoder->RowsPerGroup) + 1) * rowBytes);
        std::memcpy(group->Raw.data(), encoder->LastRow.data(), rowBytes);
    }
    group->Rows = 0;
    group->Last = false;
    return group;
}

void AddRow(PngEncoder* encoder, const uint8_t* row)
{
    const size_t rowBytes = encoder->Shape.RowBytes;
    if (encoder->Filling == nullptr)
        encoder->Filling = TakeGroup(encoder);
    Group* group = encoder->Filling.get();
    uint8_t* into;
    if (encoder->Shape.Unfiltered) {
        into = group->Filtered.data() + size_t(group->Rows) * (1 + rowBytes);
        *into++ = uint8_t(PngFilter::None);
    } else {
        into = group->Raw.data() + size_t(group->Rows + 1) * rowBytes;
    }
    ++group->Rows;
    if (row != nullptr)
        std::memcpy(into, row, rowBytes);
    else
        std::memset(into, 0, rowBytes);
    ++encoder->RowsIn;
    group->Last = encoder->RowsIn == encoder->Height;
    if (group->Rows == encoder->RowsPerGroup || group->Last) {
        if (encoder->Shape.Unfiltered)
            group->Filtered.resize(size_t(group->Rows) * (1 + rowBytes));   // a shorter last group
        else
            std::memcpy(encoder->LastRow.data(), into, rowBytes);
        Submit(encoder, std::move(encoder->Filling));
    }
}

void ReleaseEncoder(PngEncoder* encoder)
{
    CallBackGroups(encoder);
    if (encoder->ThreadFrom != nullptr) {
        if (SpareGroups* spare = static_cast<SpareGroups*>(PieceStateOf(encoder->Thread, SpareGroupsKind)))
            for (std::unique_ptr<Group>& group : encoder->Spare)
                spare->Groups.push_back(std::move(group));
    }
    GivePieceThread(encoder->ThreadFrom, encoder->Thread);
    delete encoder;
}

// A new encoder for the image: its level's methods for the page's rows, its groups and its
// workers (none started yet), the inline compressor ready. Null when the compressor cannot start.
PngEncoder* NewEncoder(std::FILE* out, const PngImage& image, const PngSettings& settings)
{
    const LevelChoice* choice = &LevelChoices[0];
    for (const LevelChoice& row : LevelChoices)
        if (row.Level == settings.Level)
            choice = &row;
    const size_t bits = PixelBits(image);
    const bool samples = bits >= 8 && image.Color != PngColor::Palette;
    const bool subByte = bits < 8;

    PngEncoder* encoder = new PngEncoder{};
    encoder->Out = out;
    encoder->Shape.RowBytes = (size_t(image.Width) * bits + 7) / 8;
    encoder->Shape.PixelBytes = bits < 8 ? 1 : bits / 8;
    encoder->Shape.How = samples ? choice->Samples : subByte ? choice->SubByte : choice->Indices;
    encoder->Shape.Unfiltered = encoder->Shape.How.Filter == PngFilter::None &&
                                encoder->Shape.How.MatchFilter == PngFilter::None;
    encoder->ZlibFlags = choice->ZlibFlags;
    encoder->Height = image.Height;
    const size_t groupBytes = settings.GroupBytes != 0 ? settings.GroupBytes : GroupBytes;
    const size_t perGroup = groupBytes / (1 + encoder->Shape.RowBytes);
    encoder->RowsPerGroup = uint32_t(perGroup < 1 ? 1 : perGroup > image.Height ? image.Height : perGroup);
    encoder->Adler = 1;
    encoder->LastRow.assign(encoder->Shape.RowBytes, 0);
    // No more groups at once than the page has (a page of two groups starts two threads), and
    // no more than MaxThreads.
    const uint32_t groups = (image.Height + encoder->RowsPerGroup - 1) / encoder->RowsPerGroup;
    const int threads = settings.Threads < MaxThreads ? settings.Threads : MaxThreads;
    encoder->Window = threads < int(groups) ? threads : int(groups);
    encoder->Pool = settings.Share.Pool;
    encoder->Order = settings.Share.Order;
    encoder->ThreadFrom = settings.Share.Pool;
    encoder->Thread = TakePieceThread(settings.Share.Pool);
    CompressorCache* cache = static_cast<CompressorCache*>(PieceStateOf(encoder->Thread, CompressorsKind));
    encoder->Inline = cache != nullptr ? CompressorFor(cache, encoder->Shape.How) : nullptr;
    if (encoder->Inline == nullptr) {
        ReleaseEncoder(encoder);
        return nullptr;
    }
    return encoder;
}

// The signature and the chunks before the image data: IHDR, pHYs when the resolution is known,
// and PLTE for a palette image.
// A failure to write is the encoder's (Failed, Error).
void WriteHead(PngEncoder* encoder, const PngImage& image)
{
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fwrite(signature, 1, sizeof signature, encoder->Out) != sizeof signature)
        Fail(encoder, std::string("cannot write: ") + std::strerror(errno));
    uint8_t header[13];
    PutBigEndian32(header, image.Width);
    PutBigEndian32(header + 4, image.Height);
    header[8] = uint8_t(image.BitDepth);
    header[9] = ColorTypeByte(image.Color);
    header[10] = header[11] = header[12] = 0;   // deflate, adaptive filtering, no interlace
    const Span headerPart = {header, sizeof header};
    WriteChunk(encoder, "IHDR", &headerPart, 1);
    if (image.PixelsPerMetreX != 0 && image.PixelsPerMetreY != 0) {
        uint8_t physical[9];
        PutBigEndian32(physical, image.PixelsPerMetreX);
        PutBigEndian32(physical + 4, image.PixelsPerMetreY);
        physical[8] = 1;                        // the unit is the metre
        const Span physicalPart = {physical, sizeof physical};
        WriteChunk(encoder, "pHYs", &physicalPart, 1);
    }
    if (image.Color == PngColor::Palette) {
        uint8_t colors[256 * 3];
        for (int i = 0; i < image.PaletteEntries; ++i) {
            colors[3 * i] = image.Palette[i].Red;
            colors[3 * i + 1] = image.Palette[i].Green;
            colors[3 * i + 2] = image.Palette[i].Blue;
        }
        const Span palettePart = {colors, size_t(image.PaletteEntries) * 3};
        WriteChunk(encoder, "PLTE", &palettePart, 1);
    }
}

} // namespace

PngEncoder* BeginPng(std::FILE* out, const PngImage& image, const PngSettings& settings,
                     std::string* error)
{
    if (const char* problem = LayoutProblem(image)) {
        *error = problem;
        return nullptr;
    }
    PngEncoder* encoder = NewEncoder(out, image, settings);
    if (encoder == nullptr) {
        *error = "cannot start the compressor (out of memory?)";
        return nullptr;
    }
    WriteHead(encoder, image);
    if (encoder->Failed) {
        *error = encoder->Error;
        ReleaseEncoder(encoder);
        return nullptr;
    }
    return encoder;
}

bool WritePngRow(PngEncoder* encoder, const uint8_t* row, std::string* error)
{
    if (!encoder->Failed && encoder->RowsIn < encoder->Height)
        AddRow(encoder, row);
    if (encoder->Failed) {
        *error = encoder->Error;
        return false;
    }
    return true;
}

bool FinishPng(PngEncoder* encoder, std::string* error)
{
    while (!encoder->Failed && encoder->RowsIn < encoder->Height)
        AddRow(encoder, nullptr);
    while (!encoder->InFlight.empty())
        WriteOldest(encoder);
    WriteChunk(encoder, "IEND", nullptr, 0);
    if (!encoder->Failed && std::fflush(encoder->Out) != 0)
        Fail(encoder, std::string("cannot write: ") + std::strerror(errno));
    const bool ok = !encoder->Failed;
    if (!ok)
        *error = encoder->Error;
    ReleaseEncoder(encoder);
    return ok;
}

void AbandonPng(PngEncoder* encoder)
{
    if (encoder != nullptr)
        ReleaseEncoder(encoder);
}

} // namespace pcxhost
