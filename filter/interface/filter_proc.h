// FilterProc: everything the module knows about one open file, laid out byte for byte as hosts
// see it (SaveData first, the So routine slots at 184, SelfPtr in the last 8 bytes). The
// asserts below pin every offset; a change that moves a byte a host relies on fails to build.
#pragma once

#include "pcxfilter/formats.h"
#include "pcxfilter/pcxfilter.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct FilterProc {
    // SaveData: the first 12 bytes, copied out and in by VwGetData and VwSetData.
    uint32_t SavedPosition;     // recorded by VwStreamTell, sought by VwStreamSeek
    int16_t Row;                // lines counted in the current section; wraps at 16 bits
    int16_t Section;            // current section from 0, compared signed with SectionCount
    uint32_t EofFlag;           // sticky end of input; any nonzero value counts as set

    int16_t LoadedSection;      // section whose header fills the fields below; -1 for none
    int16_t SectionCount;       // sections known so far; a DCX page with a successor raises it
    uint16_t FileId;
    uint32_t PageOffset;        // start of the current DCX page; 0 for the other formats
    uint32_t NextPageOffset;    // start of the next DCX page, or the file size once the
                                // trailing palette was looked for; 0 when unknown

    // The loaded header, under the format's own names.
    uint8_t Version;
    uint8_t Encoding;           // 0 means plain lines (see ReadImageHeader), else run-length
    uint8_t BitsPerPlane;       // the header's bits-per-pixel byte: bits of one sample
    int16_t Xmin, Ymin, Xmax, Ymax;
    uint16_t HDpi, VDpi;        // kept, used by nobody
    uint16_t NPlanes;           // at most 4 once a header loaded successfully
    int16_t BytesPerLine;       // bytes of one plane of one line; may be negative in a file
    uint16_t PaletteInfo;

    int16_t Width, Height;      // pixels per line and lines, in 16-bit arithmetic
    uint8_t PaletteMode;        // a PaletteSources value, chosen by the header reader
    LocalStream* CurrentStream; // the stream given to the last reading entry point
    uint32_t InRead;            // 1 while VwStreamRead runs; read by nobody
    uint8_t* LineBuffer;        // one stored line, all planes; null when not allocated
    uint8_t* ConvBuffer;        // one converted line; null for the layouts that need none
    uint8_t* PlanePtr[4];       // plane starts in LineBuffer; null beyond NPlanes
    uint8_t* ConvLine;          // always ConvBuffer: where conversions write
    ::BitmapHeader BitmapHeader;// sent to SoBitmapHeader; PixelBits holds OutBpp
    uint32_t RawData;           // 1: lines stored plain; 0: run-length

    SoRoutine SoRoutineTable[SoRoutineSlotCount]; // slots 119 and 120 stay null forever
    void* User1;
    void* User2;
    uint8_t Unused[8];          // between User2 and SelfPtr, zero
    FilterProc* SelfPtr;        // the block VwFreeProc releases
};

// The layout hosts rely on is the 64-bit one. A 32-bit build (WebAssembly) keeps the field
// order with 4-byte addresses; its own asserts pin that layout. The fields before the first
// address lie alike in both.
static_assert(offsetof(FilterProc, SavedPosition) == 0 && offsetof(FilterProc, Row) == 4);
static_assert(offsetof(FilterProc, Section) == 6 && offsetof(FilterProc, EofFlag) == 8);
static_assert(offsetof(FilterProc, LoadedSection) == 12 && offsetof(FilterProc, SectionCount) == 14);
static_assert(offsetof(FilterProc, FileId) == 16 && offsetof(FilterProc, PageOffset) == 20);
static_assert(offsetof(FilterProc, NextPageOffset) == 24 && offsetof(FilterProc, Version) == 28);
static_assert(offsetof(FilterProc, Encoding) == 29 && offsetof(FilterProc, BitsPerPlane) == 30);
static_assert(offsetof(FilterProc, Xmin) == 32 && offsetof(FilterProc, Ymin) == 34);
static_assert(offsetof(FilterProc, Xmax) == 36 && offsetof(FilterProc, Ymax) == 38);
static_assert(offsetof(FilterProc, HDpi) == 40 && offsetof(FilterProc, VDpi) == 42);
static_assert(offsetof(FilterProc, NPlanes) == 44 && offsetof(FilterProc, BytesPerLine) == 46);
static_assert(offsetof(FilterProc, PaletteInfo) == 48 && offsetof(FilterProc, Width) == 50);
static_assert(offsetof(FilterProc, Height) == 52 && offsetof(FilterProc, PaletteMode) == 54);
static_assert(offsetof(FilterProc, CurrentStream) == 56);
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(std::is_standard_layout_v<FilterProc> && sizeof(FilterProc) == 1200);
static_assert(offsetof(FilterProc, InRead) == 64);
static_assert(offsetof(FilterProc, LineBuffer) == 72 && offsetof(FilterProc, ConvBuffer) == 80);
static_assert(offsetof(FilterProc, PlanePtr) == 88 && offsetof(FilterProc, ConvLine) == 120);
static_assert(offsetof(FilterProc, BitmapHeader) == 128 && offsetof(FilterProc, RawData) == 180);
static_assert(offsetof(FilterProc, SoRoutineTable) == FilterOwnSize && FilterOwnSize == 184);
static_assert(offsetof(FilterProc, User1) == UserValuesOffset && UserValuesOffset == 1168);
static_assert(offsetof(FilterProc, User2) == 1176);
static_assert(offsetof(FilterProc, SelfPtr) == SelfPtrOffset && SelfPtrOffset == 1192);
static_assert(sizeof(FilterProc) == FilterProcSize);

#elif UINTPTR_MAX == 0xFFFFFFFFu
static_assert(std::is_standard_layout_v<FilterProc> && sizeof(FilterProc) == 660);
static_assert(offsetof(FilterProc, InRead) == 60);
static_assert(offsetof(FilterProc, LineBuffer) == 64 && offsetof(FilterProc, ConvBuffer) == 68);
static_assert(offsetof(FilterProc, PlanePtr) == 72 && offsetof(FilterProc, ConvLine) == 88);
static_assert(offsetof(FilterProc, BitmapHeader) == 92 && offsetof(FilterProc, RawData) == 144);
static_assert(offsetof(FilterProc, SoRoutineTable) == FilterOwnSize && FilterOwnSize == 148);
static_assert(offsetof(FilterProc, User1) == UserValuesOffset && UserValuesOffset == 640);
static_assert(offsetof(FilterProc, User2) == 644);
static_assert(offsetof(FilterProc, SelfPtr) == SelfPtrOffset && SelfPtrOffset == 656);
static_assert(sizeof(FilterProc) == FilterProcSize);
#else
#error "FilterProc is laid out for 64-bit and 32-bit addresses only"
#endif

static_assert(sizeof(SaveData) == 12);
static_assert(offsetof(SaveData, Row) == 4 && offsetof(SaveData, Section) == 6);
static_assert(offsetof(SaveData, EofFlag) == 8);

static_assert(sizeof(BitmapHeader) == 52);
static_assert(offsetof(BitmapHeader, ImageFlags) == 4 && offsetof(BitmapHeader, ImageWidth) == 8);
static_assert(offsetof(BitmapHeader, ImageHeight) == 12 && offsetof(BitmapHeader, SliceWidth) == 16);
static_assert(offsetof(BitmapHeader, SliceRows) == 20 && offsetof(BitmapHeader, PixelBits) == 24);
static_assert(offsetof(BitmapHeader, SliceCount) == 28 && offsetof(BitmapHeader, Reserved1) == 32);
static_assert(offsetof(BitmapHeader, Reserved2) == 36 && offsetof(BitmapHeader, Reserved3) == 40);

static_assert(offsetof(FileInfo, ContentFlags) == 4 && offsetof(FileInfo, FormatName) == 12);

static_assert(sizeof(HostStream) == 9 * sizeof(void*));
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(offsetof(HostStream, Read) == 8 && offsetof(HostStream, Seek) == 24);
static_assert(offsetof(HostStream, Tell) == 32 && offsetof(HostStream, Query) == 40);
static_assert(offsetof(HostStream, Seek64) == 56 && offsetof(HostStream, Tell64) == 64);
#else
static_assert(offsetof(HostStream, Read) == 4 && offsetof(HostStream, Seek) == 12);
static_assert(offsetof(HostStream, Tell) == 16 && offsetof(HostStream, Query) == 20);
static_assert(offsetof(HostStream, Seek64) == 28 && offsetof(HostStream, Tell64) == 32);
#endif

// OutBpp lives in the BitmapHeader the host receives; one name for reading it.
inline uint32_t OutBpp(const FilterProc* proc) { return proc->BitmapHeader.PixelBits; }
