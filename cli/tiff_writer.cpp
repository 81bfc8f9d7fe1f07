// The TIFF page encoder and document: libtiff compresses each page into a TIFF held in memory,
// whose strips are then copied raw into the document, so the compressor never sees the
// document and a page can be encoded on any thread.
#include "tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace pcxhost {

namespace {

struct CompressionRow {
    TiffCompression Compression;
    const char* Name;               // the --tiff-compression word
    uint16_t Tag;                   // TIFF's Compression value
};
constexpr CompressionRow Compressions[] = {
    {TiffCompression::G4, "g4", COMPRESSION_CCITTFAX4},
    {TiffCompression::Deflate, "deflate", COMPRESSION_ADOBE_DEFLATE},
    {TiffCompression::Lzw, "lzw", COMPRESSION_LZW},
    {TiffCompression::None, "none", COMPRESSION_NONE},
};

uint16_t CompressionTag(TiffCompression compression)
{
    for (const CompressionRow& row : Compressions)
        if (row.Compression == compression)
            return row.Tag;
    return COMPRESSION_NONE;
}

// A strip of the other compressions holds about this many raw bytes: large enough that the
// compressor finds its matches, small enough that a page is never held.
constexpr size_t StripRawBytes = 256 * 1024;
// Strips of one page compressed at once on threads of its own, at most: as the PNG encoder's
// pieces, eight.
constexpr int MaxStripWorkers = 8;
// A G4 page coded in bands is cut into at most this many, of at least MinG4BandRows rows:
// enough to spread the last pages over the cores the others leave, few enough that what each
// band costs beside its rows (two TIFFs in memory, the row above it coded twice) stays small
// (a 20-page fax on 15 cores: 16 bands a page took 4% more processor time than 8, for no less
// waiting). More where a band would hold over StripRawBytes: the bands waiting hold their rows.
constexpr uint32_t MaxG4Bands = 8;
constexpr uint32_t MinG4BandRows = 32;
// A page's strips or bands queued or in work in a pool at once, at most (twice the pool's
// threads where those are fewer): each holds its raw rows, and a page whose strips wait
// compresses them itself.
constexpr size_t WaitingStrips = 8;

size_t RowBytesOf(const ArchivePage& page) { return (size_t(page.Width) * page.Bits + 7) / 8; }

uint16_t SamplesOf(const ArchivePage& page)
{
    return page.Kind == PCXREAD_KIND_RGB ? 3 : page.Kind == PCXREAD_KIND_RGBA ? 4 : 1;
}

uint16_t BitsPerSampleOf(const ArchivePage& page) { return uint16_t(page.Bits / SamplesOf(page)); }

// The horizontal predictor helps photographs and gray ramps; libtiff has it for 8-bit samples
// and up, and an index has no neighbour to predict from.
bool Predicted(const ArchivePage& page, TiffCompression compression)
{
    return (compression == TiffCompression::Deflate || compression == TiffCompression::Lzw) &&
           page.Kind != PCXREAD_KIND_PALETTE && BitsPerSampleOf(page) == 8;
}

// G4 pages are written the way fax programs and OCR read them: 0 is white.
uint16_t PhotometricOf(const ArchivePage& page, TiffCompression compression)
{
    switch (page.Kind) {
    case PCXREAD_KIND_MONO:
        return compression == TiffCompression::G4 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    case PCXREAD_KIND_GRAY: return PHOTOMETRIC_MINISBLACK;
    case PCXREAD_KIND_PALETTE: return PHOTOMETRIC_PALETTE;
    default: return PHOTOMETRIC_RGB;
    }
}

// libtiff's messages go to the handle's own string, never to stderr.
int KeepMessage(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    std::string* message = static_cast<std::string*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (message->empty())
        *message = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    return 1;
}
int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFFOpenOptions* OptionsFor(std::string* message)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepMessage, message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
    return options;
}

// The page held in memory while libtiff compresses it.
struct MemoryFile {
    std::vector<uint8_t> Bytes;
    uint64_t Position;
};

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    if (file->Position >= file->Bytes.size())
        return 0;
    const size_t count = std::min<size_t>(size_t(size), file->Bytes.size() - file->Position);
    std::memcpy(buffer, file->Bytes.data() + file->Position, count);
    file->Position += count;
    return tmsize_t(count);
}

tmsize_t MemoryWrite(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    const uint64_t end = file->Position + uint64_t(size);
    if (end > file->Bytes.size())
        file->Bytes.resize(size_t(end));
    std::memcpy(file->Bytes.data() + file->Position, buffer, size_t(size));
    file->Position = end;
    return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    const uint64_t base = whence == SEEK_CUR ? file->Position : whence == SEEK_END ? file->Bytes.size() : 0;
    file->Position = base + offset;
    return file->Position;
}

int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->Bytes.size(); }
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}

} // namespace

bool ParseTiffCompression(const std::string& word, TiffCompression* compression)
{
    for (const CompressionRow& row : Compressions) {
        if (word == row.Name) {
            *compression = row.Compression;
            return true;
        }
    }
    return false;
}

const char* TiffCompressionName(TiffCompression compression)
{
    for (const CompressionRow& row : Compressions)
        if (row.Compression == compression)
            return row.Name;
    return "default";
}

ArchivePage ArchivePageOf(const pcxread_page_info& info, const Resolution& dpi)
{
    ArchivePage page = {};
    page.Width = info.width;
    page.Height = info.height;
    page.Kind = info.kind;
    page.Bits = info.bits_per_pixel;
    page.PaletteEntries = info.kind == PCXREAD_KIND_PALETTE ? info.palette_entries : 0;
    std::memcpy(page.Palette, info.palette, sizeof page.Palette);
    page.Dpi = dpi;
    return page;
}

namespace {

// A TIFF in memory for a page's rows (height of them, in strips of rowsPerStrip), with the
// page's tags; null (libtiff's reason in *message) when they are refused.
TIFF* OpenPageTiff(MemoryFile* memory, std::string* message, const ArchivePage& page,
                   TiffCompression compression, uint32_t height, uint32_t rowsPerStrip)
{
    TIFFOpenOptions* options = OptionsFor(message);
    TIFF* tiff = TIFFClientOpenExt("page", "w", memory, MemoryRead, MemoryWrite, MemorySeek,
                                   MemoryClose, MemorySize, MemoryMap, MemoryUnmap, options);
    TIFFOpenOptionsFree(options);
    const bool set =
        tiff != nullptr && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.Width) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, BitsPerSampleOf(page)) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, SamplesOf(page)) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PhotometricOf(page, compression)) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, CompressionTag(compression)) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
        (!Predicted(page, compression) || TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)) &&
        (compression != TiffCompression::Deflate || TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 6)) &&
        (page.Kind != PCXREAD_KIND_RGBA || [&] {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            return TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) != 0;
        }());
    if (set)
        return tiff;
    if (message->empty())
        *message = "the page's tags were refused";
    if (tiff != nullptr)
        TIFFCleanup(tiff);
    return nullptr;
}

// The strips written to tiff so far, back to back in data with their lengths in bytes; false
// when libtiff cannot say where they are.
bool TakeStrips(TIFF* tiff, const MemoryFile& memory, std::vector<uint8_t>* data,
                std::vector<uint64_t>* bytes)
{
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (TIFFFlushData(tiff) != 1 || TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) != 1 ||
        TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1)
        return false;
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    uint64_t total = 0;
    for (uint32_t s = 0; s < strips; ++s) {
        if (offsets[s] + counts[s] > memory.Bytes.size())
            return false;
        total += counts[s];
    }
    data->reserve(data->size() + size_t(total));
    for (uint32_t s = 0; s < strips; ++s) {
        data->insert(data->end(), memory.Bytes.begin() + ptrdiff_t(offsets[s]),
                     memory.Bytes.begin() + ptrdiff_t(offsets[s] + counts[s]));
        bytes->push_back(counts[s]);
    }
    return true;
}

// Gives bytes's memory back (assigning {} would keep it: that is the initializer-list overload).
void Release(std::vector<uint8_t>* bytes) { std::vector<uint8_t>().swap(*bytes); }

// The only strip of a TIFF in memory of count rows (bytes of them): the strip's bytes in
// *strip; false with libtiff's reason, if it gave one, in *message.
bool EncodeAlone(const ArchivePage& page, TiffCompression compression, const uint8_t* rows,
                 size_t bytes, uint32_t count, std::vector<uint8_t>* strip, std::string* message)
{
    MemoryFile memory = {};
    memory.Bytes.reserve(bytes + bytes / 8 + 4096);
    TIFF* tiff = OpenPageTiff(&memory, message, page, compression, count, count);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    const bool good = tiff != nullptr &&
                      TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(rows), tmsize_t(bytes)) >= 0 &&
                      TIFFFlushData(tiff) == 1 && TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
                      TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 &&
                      offsets[0] + counts[0] <= memory.Bytes.size();
    if (good) {
        // The memory file itself becomes the strip's bytes: its header cut off, nothing copied.
        memory.Bytes.resize(size_t(offsets[0] + counts[0]));
        memory.Bytes.erase(memory.Bytes.begin(), memory.Bytes.begin() + ptrdiff_t(offsets[0]));
        memory.Bytes.shrink_to_fit();
        *strip = std::move(memory.Bytes);
    }
    if (tiff != nullptr)
        TIFFCleanup(tiff);
    return good;
}

// G4 codes each row against the one above it (the first against a white row) and nothing
// else, and libtiff ends a strip with the end-of-block code, two EOLs (000000000001 twice),
// then zeros to the byte. So a band of a page's rows is coded apart by coding the row above
// it first and cutting that row's code off: the band's code is the bits the page's own strip
// has for those rows, and the bands' codes joined, with one end of block, are that strip.
constexpr uint8_t EndOfBlock[] = {0x00, 0x10, 0x01};
constexpr int EndOfBlockBits = 24;

// The bits of code in a strip libtiff made, its end of block and the zeros after it left out;
// -1 where it does not end so.
int64_t CodeBits(const std::vector<uint8_t>& strip)
{
    size_t used = strip.size();
    while (used > 0 && strip[used - 1] == 0)
        --used;
    if (used < 3)
        return -1;
    const int64_t bits = int64_t(used) * 8 - std::countr_zero(unsigned(strip[used - 1])) - EndOfBlockBits;
    // The 24 bits before the zeros: 11 zeros, a one, 11 zeros, a one.
    uint32_t last = 0;
    for (int64_t at = bits; at < bits + EndOfBlockBits; ++at)
        last = last << 1 | uint32_t(strip[size_t(at >> 3)] >> (7 - (at & 7)) & 1);
    return last == 0x001001 ? bits : -1;
}

// Appends bits begin to end of in (the most significant bit of a byte first) to out, whose
// first *outBits bits are in use and whose later bits are zeros.
void AppendBits(std::vector<uint8_t>* out, uint64_t* outBits, const uint8_t* in, size_t inBytes,
                uint64_t begin, uint64_t end)
{
    for (; begin < end && (*outBits & 7) != 0; ++begin, ++*outBits)
        out->back() |= uint8_t((in[begin >> 3] >> (7 - (begin & 7)) & 1) << (7 - (*outBits & 7)));
    if (begin >= end)
        return;
    const uint64_t bits = end - begin;
    const size_t bytes = size_t((bits + 7) / 8);
    const size_t first = size_t(begin >> 3);
    const unsigned shift = unsigned(begin & 7);
    const size_t at = out->size();
    out->resize(at + bytes);
    uint8_t* to = out->data() + at;
    if (shift == 0) {
        std::memcpy(to, in + first, bytes);
    } else {
        for (size_t k = 0; k < bytes; ++k) {
            const size_t i = first + k;
            to[k] = uint8_t(in[i] << shift | (i + 1 < inBytes ? in[i + 1] : 0) >> (8 - shift));
        }
    }
    *outBits += bits;
    if ((*outBits & 7) != 0)
        out->back() &= uint8_t(0xFF << (8 - (*outBits & 7)));
}

struct StripJob;

} // namespace

struct TiffPageEncoder {
    MemoryFile Memory;
    std::string Message;            // libtiff's first error
    TIFF* Tiff;                     // null when the strips are compressed in the pool
    ArchivePage Page;
    TiffCompression Compression;
    size_t RowBytes;
    uint32_t RowsPerStrip;
    uint32_t RowsPerJob;            // rows a strip holds, or (G4 in the pool) a band codes
    uint32_t Rows;                  // rows written so far
    // The current strip's or band's rows (all but G4 on the caller's thread, which goes by
    // rows); a G4 band after the first starts with the row above it, which is not its own.
    std::vector<uint8_t> Strip;
    std::vector<uint8_t> Row;       // a G4 row, inverted
    PiecePool* Pool;                // null: strips are compressed on the caller's thread
    PiecePool* OwnPool;             // Pool when it is the encoder's own
    size_t Window;                  // jobs queued or in work at once, at most
    uint32_t Order;                 // its share's
    std::vector<std::unique_ptr<StripJob>> Jobs;   // in page order
    PieceOwner Owner;               // of Jobs
    bool Failed;
};

namespace {

// One strip (or G4 band) of raw rows, compressed on a pool's thread in a TIFF of its own: each
// strip is compressed apart from the others (the predictor too restarts every row), so its
// bytes are the ones it would have as a strip of the page's own TIFF.
struct StripJob {
    TiffPageEncoder* Owner;
    std::vector<uint8_t> Raw;       // freed once compressed
    uint32_t Rows;                  // of Raw, the G4 band's row above included
    bool Above;                     // G4: Raw's first row is the row above the band
    std::vector<uint8_t> Encoded;
    uint64_t CodeBegin, CodeEnd;    // G4: the band's bits of Encoded
    std::string Error;
    Piece Job;
};

void CompressStrip(const TiffPageEncoder& encoder, StripJob* job)
{
    std::string message;
    bool good = EncodeAlone(encoder.Page, encoder.Compression, job->Raw.data(), job->Raw.size(),
                            job->Rows, &job->Encoded, &message);
    if (good && encoder.Compression == TiffCompression::G4) {
        int64_t begin = 0;
        if (job->Above) {
            std::vector<uint8_t> above;
            begin = EncodeAlone(encoder.Page, encoder.Compression, job->Raw.data(), encoder.RowBytes, 1,
                                &above, &message) ? CodeBits(above) : -1;
        }
        const int64_t end = CodeBits(job->Encoded);
        good = begin >= 0 && end >= begin;
        job->CodeBegin = uint64_t(begin);
        job->CodeEnd = uint64_t(end);
    }
    if (!good)
        job->Error = "cannot encode TIFF: " + (message.empty() ? std::string("a strip failed") : message);
    Release(&job->Raw);
}

void RunStrip(Piece* piece, PieceThread*)
{
    StripJob* job = static_cast<StripJob*>(piece->Of);
    CompressStrip(*job->Owner, job);
}

bool Fail(TiffPageEncoder* encoder, const char* what, std::string* error)
{
    encoder->Failed = true;
    *error = std::string("cannot encode TIFF: ") +
             (encoder->Message.empty() ? what : encoder->Message.c_str());
    return false;
}

// Hands the full strip or band to the pool, compressing waiting ones (any page's) while the
// encoder's window is full.
void SubmitStrip(TiffPageEncoder* encoder)
{
    auto job = std::make_unique<StripJob>();
    job->Owner = encoder;
    job->Rows = uint32_t(encoder->Strip.size() / encoder->RowBytes);
    job->Above = encoder->Compression == TiffCompression::G4 && !encoder->Jobs.empty();
    job->Raw.swap(encoder->Strip);
    encoder->Strip.reserve(size_t(encoder->RowsPerJob + 1) * encoder->RowBytes);
    // The next band's row above: this band's last.
    if (encoder->Compression == TiffCompression::G4)
        encoder->Strip.assign(job->Raw.end() - ptrdiff_t(encoder->RowBytes), job->Raw.end());
    StripJob* queued = job.get();
    queued->Job = {RunStrip, queued, &encoder->Owner, encoder->Order, false};
    encoder->Jobs.push_back(std::move(job));
    QueuePieceWithin(encoder->Pool, &queued->Job, uint32_t(encoder->Window));
}

// Helps until every job of the encoder was compressed (they stay for their bytes); the
// encoder is done with the pool.
void WaitForStrips(TiffPageEncoder* encoder)
{
    WaitForPieces(encoder->Pool, nullptr, &encoder->Owner, 0, PieceHelp::Any);
    encoder->Pool = nullptr;
}

bool FlushStrip(TiffPageEncoder* encoder, std::string* error)
{
    if (encoder->Strip.empty())
        return true;
    if (encoder->Pool != nullptr) {
        SubmitStrip(encoder);
        return true;
    }
    const uint32_t strip = (encoder->Rows - 1) / encoder->RowsPerStrip;
    if (TIFFWriteEncodedStrip(encoder->Tiff, strip, encoder->Strip.data(),
                              tmsize_t(encoder->Strip.size())) < 0)
        return Fail(encoder, "a strip failed", error);
    encoder->Strip.clear();
    return true;
}

// The compressed jobs as the page's strips: each job's bytes one strip, or the G4 bands'
// codes joined into the one strip. False with the first failed job's reason.
bool JoinStrips(TiffPageEncoder* encoder, TiffEncodedPage* encoded, std::string* error)
{
    const bool g4 = encoder->Compression == TiffCompression::G4;
    size_t total = 0;
    for (const std::unique_ptr<StripJob>& job : encoder->Jobs) {
        if (!job->Job.Done || !job->Error.empty()) {
            *error = job->Error.empty() ? "cannot encode TIFF: a strip failed" : job->Error;
            encoder->Failed = true;
            return false;
        }
        total += job->Encoded.size();
    }
    encoded->Data.reserve(total + sizeof EndOfBlock);
    uint64_t bits = 0;
    for (const std::unique_ptr<StripJob>& job : encoder->Jobs) {
        if (g4) {
            AppendBits(&encoded->Data, &bits, job->Encoded.data(), job->Encoded.size(), job->CodeBegin, job->CodeEnd);
        } else {
            encoded->Data.insert(encoded->Data.end(), job->Encoded.begin(), job->Encoded.end());
            encoded->StripBytes.push_back(job->Encoded.size());
        }
        Release(&job->Encoded);     // one copy of the page's bytes at a time
    }
    if (g4) {
        AppendBits(&encoded->Data, &bits, EndOfBlock, sizeof EndOfBlock, 0, EndOfBlockBits);
        encoded->StripBytes.push_back(encoded->Data.size());
    }
    return true;
}

} // namespace

TiffPageEncoder* BeginTiffPage(const ArchivePage& page, TiffCompression compression,
                               std::string* error, int threads, const PieceShare& share)
{
    if (compression == TiffCompression::Default)
        compression = page.Kind == PCXREAD_KIND_MONO ? TiffCompression::G4 : TiffCompression::Deflate;
    if (compression == TiffCompression::G4 && page.Kind != PCXREAD_KIND_MONO) {
        *error = "G4 is for 1-bit black and white pages; give --tiff-compression deflate, lzw or none";
        return nullptr;
    }
    TiffPageEncoder* encoder = new TiffPageEncoder{};
    encoder->Page = page;
    encoder->Compression = compression;
    encoder->RowBytes = RowBytesOf(page);
    const bool g4 = compression == TiffCompression::G4;
    encoder->RowsPerStrip =
        g4 ? page.Height : uint32_t(std::clamp<size_t>(StripRawBytes / encoder->RowBytes, 1, page.Height));
    const uint32_t bandRowsAtMost = uint32_t(std::max<size_t>(StripRawBytes / encoder->RowBytes, 1));
    const uint32_t bandRows = std::min(std::max((page.Height + MaxG4Bands - 1) / MaxG4Bands, MinG4BandRows),
                                       bandRowsAtMost);
    const uint32_t rowsPerJob = g4 ? bandRows : encoder->RowsPerStrip;
    encoder->RowsPerJob = rowsPerJob;
    const uint32_t jobs = (page.Height + rowsPerJob - 1) / rowsPerJob;
    // Threads only where there are strips to share among them, at most MaxStripWorkers of
    // the encoder's own.
    const int own = std::min({threads, MaxStripWorkers, int(std::min<uint32_t>(jobs, 64))});
    if (jobs > 1 && (share.Pool != nullptr || own > 1)) {
        if (share.Pool == nullptr) {
            encoder->OwnPool = StartPiecePool(own);
            HoldPoolCores(encoder->OwnPool, 1);     // the caller's thread compresses too
        }
        encoder->Pool = share.Pool != nullptr ? share.Pool : encoder->OwnPool;
        encoder->Window = std::min(size_t(2 * PoolCores(encoder->Pool)), WaitingStrips);
        encoder->Order = share.Order;
        encoder->Strip.reserve(size_t(rowsPerJob + 1) * encoder->RowBytes);
        return encoder;
    }
    encoder->Tiff = OpenPageTiff(&encoder->Memory, &encoder->Message, page, compression, page.Height,
                                 encoder->RowsPerStrip);
    if (encoder->Tiff == nullptr) {
        *error = "cannot encode TIFF: " + encoder->Message;
        delete encoder;
        return nullptr;
    }
    if (g4)
        encoder->Row.resize(encoder->RowBytes);
    else
        encoder->Strip.reserve(size_t(encoder->RowsPerStrip) * encoder->RowBytes);
    return encoder;
}

bool WriteTiffRow(TiffPageEncoder* encoder, const uint8_t* row, std::string* error)
{
    if (encoder->Failed) {
        *error = "cannot encode TIFF: an earlier row failed";
        return false;
    }
    if (encoder->Rows >= encoder->Page.Height)
        return true;
    ++encoder->Rows;
    if (encoder->Compression == TiffCompression::G4 && encoder->Pool == nullptr) {
        for (size_t i = 0; i < encoder->RowBytes; ++i)
            encoder->Row[i] = uint8_t(~row[i]);
        if (TIFFWriteScanline(encoder->Tiff, encoder->Row.data(), encoder->Rows - 1, 0) < 0)
            return Fail(encoder, "a row failed", error);
        return true;
    }
    if (encoder->Compression == TiffCompression::G4) {
        const size_t at = encoder->Strip.size();
        encoder->Strip.resize(at + encoder->RowBytes);
        uint8_t* inverted = encoder->Strip.data() + at;
        for (size_t i = 0; i < encoder->RowBytes; ++i)
            inverted[i] = uint8_t(~row[i]);
    } else {
        encoder->Strip.insert(encoder->Strip.end(), row, row + encoder->RowBytes);
    }
    if (encoder->Rows % encoder->RowsPerJob == 0 || encoder->Rows == encoder->Page.Height)
        return FlushStrip(encoder, error);
    return true;
}

bool FinishTiffPage(TiffPageEncoder* encoder, TiffEncodedPage* encoded, std::string* error)
{
    // Rows that never came are zeros, as the library gives a page that ends early.
    const std::vector<uint8_t> zeros(encoder->RowBytes, 0);
    while (!encoder->Failed && encoder->Rows < encoder->Page.Height)
        WriteTiffRow(encoder, zeros.data(), error);
    *encoded = TiffEncodedPage{};
    encoded->Page = encoder->Page;
    encoded->Compression = encoder->Compression;
    encoded->RowsPerStrip = encoder->RowsPerStrip;
    bool found = !encoder->Failed;
    if (encoder->Pool != nullptr) {
        WaitForStrips(encoder);
        found = found && JoinStrips(encoder, encoded, error);
    } else if (found && !TakeStrips(encoder->Tiff, encoder->Memory, &encoded->Data, &encoded->StripBytes)) {
        Fail(encoder, "the page could not be ended", error);
        found = false;
    }
    AbandonTiffPage(encoder);
    return found;
}

void AbandonTiffPage(TiffPageEncoder* encoder)
{
    if (encoder == nullptr)
        return;
    if (encoder->Tiff != nullptr) {
        // Nothing more is wanted from the memory file: its directory is never read.
        TIFFCleanup(encoder->Tiff);
    }
    if (encoder->Pool != nullptr)
        WaitForStrips(encoder);     // the jobs point at the encoder, and it leaves the pool
    StopPiecePool(encoder->OwnPool);
    delete encoder;
}

uint64_t TiffWorstBytes(const ArchivePage& page, TiffCompression compression)
{
    const uint64_t raw = uint64_t(RowBytesOf(page)) * page.Height;
    // G4 spends at most 14 bits on a pair of one-pixel runs (a horizontal-mode code), 7 per
    // pixel; LZW's 12-bit codes at most 1.5 per byte; deflate's stored blocks 5 bytes per 64 KiB.
    uint64_t worst = raw + raw / 1024 + 64;
    if (compression == TiffCompression::G4 ||
        (compression == TiffCompression::Default && page.Kind == PCXREAD_KIND_MONO))
        worst = uint64_t(page.Width) * page.Height * 7 / 8 + page.Height + 64;
    else if (compression == TiffCompression::Lzw)
        worst = raw * 3 / 2 + 64;
    // The IFD, a 768-entry colour map and the strip tables.
    const uint64_t strips = page.Height;
    return worst + 4096 + 2 * 768 * 2 + 16 * strips;
}

struct TiffDocument {
    TIFF* Tiff;
    std::string Message;            // libtiff's first error
};

namespace {

// libtiff's own reason when it gave one, else what failed.
std::string WriteFailure(const TiffDocument* document, const char* what)
{
    return std::string("cannot write TIFF: ") + (document->Message.empty() ? what : document->Message.c_str());
}

} // namespace

TiffDocument* BeginTiff(const std::string& path, bool big, std::string* error)
{
    TiffDocument* document = new TiffDocument{};
    TIFFOpenOptions* options = OptionsFor(&document->Message);
    document->Tiff = TIFFOpenExt(path.c_str(), big ? "w8" : "w", options);
    TIFFOpenOptionsFree(options);
    if (document->Tiff == nullptr) {
        *error = WriteFailure(document, "cannot open");
        delete document;
        return nullptr;
    }
    return document;
}

bool AppendTiffPage(TiffDocument* document, const TiffEncodedPage& encoded, uint32_t number,
                    uint32_t total, std::string* error)
{
    TIFF* tiff = document->Tiff;
    const ArchivePage& page = encoded.Page;
    const uint16_t bits = BitsPerSampleOf(page);
    bool set =
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.Width) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.Height) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, SamplesOf(page)) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PhotometricOf(page, encoded.Compression)) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, CompressionTag(encoded.Compression)) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, encoded.RowsPerStrip) &&
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(page.Dpi.X)) &&
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(page.Dpi.Y)) &&
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(number - 1), uint16_t(total)) &&
        (!Predicted(page, encoded.Compression) ||
         TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL));
    if (set && page.Kind == PCXREAD_KIND_RGBA) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        set = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) != 0;
    }
    if (set && page.Kind == PCXREAD_KIND_PALETTE) {
        // 16-bit colour map entries, 2^bits of each; those past the palette are black.
        const size_t entries = size_t(1) << bits;
        std::vector<uint16_t> red(entries, 0), green(entries, 0), blue(entries, 0);
        for (size_t i = 0; i < entries && i < page.PaletteEntries; ++i) {
            red[i] = uint16_t(page.Palette[i].red * 257);
            green[i] = uint16_t(page.Palette[i].green * 257);
            blue[i] = uint16_t(page.Palette[i].blue * 257);
        }
        set = TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) != 0;
    }
    if (!set) {
        *error = WriteFailure(document, "a tag was refused");
        return false;
    }
    size_t at = 0;
    for (size_t s = 0; s < encoded.StripBytes.size(); ++s) {
        const tmsize_t bytes = tmsize_t(encoded.StripBytes[s]);
        if (TIFFWriteRawStrip(tiff, uint32_t(s), const_cast<uint8_t*>(encoded.Data.data() + at),
                              bytes) != bytes) {
            *error = WriteFailure(document, "a strip failed");
            return false;
        }
        at += size_t(bytes);
    }
    if (TIFFWriteDirectory(tiff) != 1) {
        *error = WriteFailure(document, "the IFD failed");
        return false;
    }
    return true;
}

bool FinishTiff(TiffDocument* document, std::string* error)
{
    // Every page's IFD is written as it is appended; closing only flushes the file.
    TIFFClose(document->Tiff);
    const bool good = document->Message.empty();
    if (!good)
        *error = "cannot write TIFF: " + document->Message;
    delete document;
    return good;
}

void AbandonTiff(TiffDocument* document)
{
    if (document == nullptr)
        return;
    TIFFClose(document->Tiff);
    delete document;
}

} // namespace pcxhost
