// The TIFF page encoder and document: libtiff compresses each page into a TIFF held in memory,
// whose strips are then copied raw into the document, so the compressor never sees the
// document and a page can be encoded on any thread.
#include "tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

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
// Strips of one page compressed at once, at most: as the PNG encoder's pieces, eight.
constexpr int MaxStripWorkers = 8;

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

// One strip of raw rows, compressed on a worker in a TIFF of its own: each strip is compressed
// apart from the others (the predictor too restarts every row), so its bytes are the ones it
// would have as a strip of the page's own TIFF.
struct StripJob {
    std::vector<uint8_t> Raw;       // freed once compressed
    uint32_t Rows;
    std::vector<uint8_t> Encoded;
    std::string Error;
    bool Done;
};

void CompressStrip(const ArchivePage& page, TiffCompression compression, StripJob* job)
{
    MemoryFile memory = {};
    memory.Bytes.reserve(job->Raw.size() + job->Raw.size() / 8 + 4096);
    std::string message;
    TIFF* tiff = OpenPageTiff(&memory, &message, page, compression, job->Rows, job->Rows);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    const bool good = tiff != nullptr &&
                      TIFFWriteEncodedStrip(tiff, 0, job->Raw.data(), tmsize_t(job->Raw.size())) >= 0 &&
                      TIFFFlushData(tiff) == 1 && TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
                      TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 &&
                      offsets[0] + counts[0] <= memory.Bytes.size();
    if (good) {
        // The memory file itself becomes the strip's bytes: its header cut off, nothing copied.
        memory.Bytes.resize(size_t(offsets[0] + counts[0]));
        memory.Bytes.erase(memory.Bytes.begin(), memory.Bytes.begin() + ptrdiff_t(offsets[0]));
        memory.Bytes.shrink_to_fit();
        job->Encoded = std::move(memory.Bytes);
    }
    if (!good)
        job->Error = "cannot encode TIFF: " + (message.empty() ? std::string("a strip failed") : message);
    if (tiff != nullptr)
        TIFFCleanup(tiff);
    Release(&job->Raw);
}

// Workers compressing a page's strips, at most 2 x threads raw strips waiting or in work.
struct StripWorkers {
    const ArchivePage* Page;
    TiffCompression Compression;
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::unique_ptr<StripJob>> Jobs;
    size_t NextToStart;
    size_t Finished;
    bool Stopping;
    std::vector<std::thread> Threads;
};

void RunStripWorker(StripWorkers* workers)
{
    std::unique_lock<std::mutex> hold(workers->Lock);
    for (;;) {
        workers->Changed.wait(hold, [&] { return workers->Stopping || workers->NextToStart < workers->Jobs.size(); });
        if (workers->NextToStart >= workers->Jobs.size())
            return;                 // stopping, and nothing left to start
        StripJob* job = workers->Jobs[workers->NextToStart++].get();
        hold.unlock();
        CompressStrip(*workers->Page, workers->Compression, job);
        hold.lock();
        job->Done = true;
        ++workers->Finished;
        workers->Changed.notify_all();
    }
}

} // namespace

struct TiffPageEncoder {
    MemoryFile Memory;
    std::string Message;            // libtiff's first error
    TIFF* Tiff;
    ArchivePage Page;
    TiffCompression Compression;
    size_t RowBytes;
    uint32_t RowsPerStrip;
    uint32_t Rows;                  // rows written so far
    std::vector<uint8_t> Strip;     // the current strip's rows (all but G4, which goes by rows)
    std::vector<uint8_t> Row;       // a G4 row, inverted
    StripWorkers* Workers;          // null: strips are compressed on the caller's thread
    int WorkerCount;
    bool Failed;
};

namespace {

bool Fail(TiffPageEncoder* encoder, const char* what, std::string* error)
{
    encoder->Failed = true;
    *error = std::string("cannot encode TIFF: ") +
             (encoder->Message.empty() ? what : encoder->Message.c_str());
    return false;
}

// Hands the full strip to the workers, waiting while as many strips wait as they may.
void SubmitStrip(TiffPageEncoder* encoder)
{
    StripWorkers* workers = encoder->Workers;
    auto job = std::make_unique<StripJob>();
    job->Rows = uint32_t(encoder->Strip.size() / encoder->RowBytes);
    job->Raw.swap(encoder->Strip);
    encoder->Strip.reserve(size_t(encoder->RowsPerStrip) * encoder->RowBytes);
    std::unique_lock<std::mutex> hold(workers->Lock);
    workers->Changed.wait(hold, [&] {
        return workers->Jobs.size() - workers->Finished < size_t(2 * encoder->WorkerCount);
    });
    workers->Jobs.push_back(std::move(job));
    if (workers->Threads.size() < size_t(encoder->WorkerCount))
        workers->Threads.emplace_back(RunStripWorker, workers);
    workers->Changed.notify_all();
}

// Waits for every strip and stops the workers; the jobs stay for their bytes.
void JoinStripWorkers(StripWorkers* workers)
{
    {
        std::lock_guard<std::mutex> hold(workers->Lock);
        workers->Stopping = true;
    }
    workers->Changed.notify_all();
    for (std::thread& thread : workers->Threads)
        thread.join();
    workers->Threads.clear();
}

bool FlushStrip(TiffPageEncoder* encoder, std::string* error)
{
    if (encoder->Strip.empty())
        return true;
    if (encoder->Workers != nullptr) {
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

} // namespace

TiffPageEncoder* BeginTiffPage(const ArchivePage& page, TiffCompression compression,
                               std::string* error, int threads)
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
    encoder->RowsPerStrip =
        compression == TiffCompression::G4
            ? page.Height
            : uint32_t(std::clamp<size_t>(StripRawBytes / encoder->RowBytes, 1, page.Height));
    encoder->Tiff = OpenPageTiff(&encoder->Memory, &encoder->Message, page, compression, page.Height,
                                 encoder->RowsPerStrip);
    if (encoder->Tiff == nullptr) {
        *error = "cannot encode TIFF: " + encoder->Message;
        delete encoder;
        return nullptr;
    }
    const uint32_t strips = (page.Height + encoder->RowsPerStrip - 1) / encoder->RowsPerStrip;
    if (compression == TiffCompression::G4) {
        encoder->Row.resize(encoder->RowBytes);
    } else {
        encoder->Strip.reserve(size_t(encoder->RowsPerStrip) * encoder->RowBytes);
        // Workers only where there are strips to share among them, at most MaxStripWorkers.
        encoder->WorkerCount = std::min({threads, MaxStripWorkers, int(std::min<uint32_t>(strips, 64))});
        if (encoder->WorkerCount > 1) {
            encoder->Workers = new StripWorkers{};
            encoder->Workers->Page = &encoder->Page;
            encoder->Workers->Compression = compression;
        }
    }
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
    if (encoder->Compression == TiffCompression::G4) {
        for (size_t i = 0; i < encoder->RowBytes; ++i)
            encoder->Row[i] = uint8_t(~row[i]);
        if (TIFFWriteScanline(encoder->Tiff, encoder->Row.data(), encoder->Rows - 1, 0) < 0)
            return Fail(encoder, "a row failed", error);
        return true;
    }
    encoder->Strip.insert(encoder->Strip.end(), row, row + encoder->RowBytes);
    if (encoder->Rows % encoder->RowsPerStrip == 0 || encoder->Rows == encoder->Page.Height)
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
    if (encoder->Workers != nullptr) {
        JoinStripWorkers(encoder->Workers);
        size_t total = 0;
        for (const std::unique_ptr<StripJob>& job : encoder->Workers->Jobs)
            total += job->Encoded.size();
        encoded->Data.reserve(total);
        for (const std::unique_ptr<StripJob>& job : encoder->Workers->Jobs) {
            if (!job->Done || !job->Error.empty()) {
                *error = job->Error.empty() ? "cannot encode TIFF: a strip failed" : job->Error;
                encoder->Failed = true;
                break;
            }
            encoded->Data.insert(encoded->Data.end(), job->Encoded.begin(), job->Encoded.end());
            encoded->StripBytes.push_back(job->Encoded.size());
            Release(&job->Encoded);         // one copy of the page's bytes at a time
        }
        found = !encoder->Failed;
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
    if (encoder->Workers != nullptr) {
        JoinStripWorkers(encoder->Workers);
        delete encoder->Workers;
    }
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
