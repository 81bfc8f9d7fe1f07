/* pcxfilter.h: everything a host needs to load and drive the pcxfilter module.
   The module reads PCX (file id 1502), DCX (1539) and Ami Pro Snapshot (5002) files through a
   HostStream and hands the picture to output routines (So routines) that the host registers.
   C99 and C++; includes only <stdint.h> and the generated pcxfilter/version.h. The module
   itself is built against this header. docs/host-guide.md tells the whole contract; the
   comments here say it briefly. */
#ifndef PCXFILTER_PCXFILTER_H
#define PCXFILTER_PCXFILTER_H

#include <stdint.h>

#include "pcxfilter/version.h"

/** @file pcxfilter.h
    @brief The module's boundary: entry points, the records a host reads byte for byte, the
    HostStream a host supplies, the So routines it registers, ids and kinds. */

/** Marks the module's exported entry points: the one place that knows dllexport and
    visibility; everything else in the module is hidden. */
#if defined(_WIN32)
#  if defined(PCXFILTER_BUILDING)
#    define PCXFILTER_API __declspec(dllexport)
#  else
#    define PCXFILTER_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define PCXFILTER_API __attribute__((visibility("default")))
#else
#  define PCXFILTER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One open file in the module, from VwAllocProc to VwFreeProc. Opaque to a host except for
    the byte positions of FilterProcPlaces; calls on one FilterProc must never overlap. */
typedef struct FilterProc FilterProc;
/** The module's read buffer over one HostStream, from VwLocalUp to VwLocalDown. Opaque. */
typedef struct LocalStream LocalStream;

/* ---- Sizes and places inside a FilterProc ------------------------------------------------- */
/** Sizes and byte positions inside a FilterProc. The layout is defined for 64-bit hosts; a
    32-bit build (WebAssembly) keeps the field order with 4-byte addresses, and these constants
    and VwGetInfo answer its own sizes there. */
#if UINTPTR_MAX > 0xFFFFFFFFu
enum FilterProcPlaces {
    FilterProcSize = 1200,      /**< bytes VwAllocProc hands out, all zero but SelfPtr */
    FilterOwnSize = 184,        /**< the filter's own fields; the So routine slots start here */
    SoRoutineSlotCount = 123,   /**< slots 184 .. 1167, one routine address each */
    UserValuesOffset = 1168,    /**< User1 at 1168, User2 at 1176 */
    SelfPtrOffset = 1192        /**< the record's own address, in its last 8 bytes */
};
#else
enum FilterProcPlaces {
    FilterProcSize = 660,       /**< bytes VwAllocProc hands out, all zero but SelfPtr */
    FilterOwnSize = 148,        /**< the filter's own fields; the So routine slots start here */
    SoRoutineSlotCount = 123,   /**< slots 148 .. 639, one routine address each */
    UserValuesOffset = 640,     /**< User1 at 640, User2 at 644 */
    SelfPtrOffset = 656         /**< the record's own address, in its last 4 bytes */
};
#endif

/* ---- Records a host reads or keeps byte for byte (little-endian) -------------------------- */

/** The reading position: the first 12 bytes of a FilterProc, copied out by VwGetData and back
    by VwSetData. A host keeps it as opaque bytes; the fields are shown for tracing. */
typedef struct SaveData {
    uint32_t SavedPosition; /**< 0: byte offset recorded by VwStreamTell */
    int16_t Row;            /**< 4: lines passed in the current section */
    int16_t Section;        /**< 6: current section, from 0 (the next one after BreakSection) */
    uint32_t EofFlag;       /**< 8: 1 once the input has ended */
} SaveData;

/** Handed to SoBitmapHeader; stays the module's, valid during the call only. */
typedef struct BitmapHeader {
    uint32_t StructSize;    /**< 0: 52 */
    uint32_t ImageFlags;    /**< 4: one of ImageGray, ImageMono, ImagePalette, ImageRgb */
    int32_t ImageWidth;     /**< 8: pixels per line (0 or negative for a broken header) */
    int32_t ImageHeight;    /**< 12: lines */
    int32_t SliceWidth;     /**< 16: ImageWidth again */
    int32_t SliceRows;      /**< 20: 1 */
    uint32_t PixelBits;     /**< 24: bits per pixel of every delivered line: 1, 4, 8, 24 (32 under
                                 DeliverRgbaOption); any other value delivers no line */
    int32_t SliceCount;     /**< 28: 1 */
    uint32_t Reserved1;     /**< 32: 0 */
    uint32_t Reserved2;     /**< 36: 0 */
    uint8_t Reserved3[12];  /**< 40: 0 */
} BitmapHeader;

/** The host's, filled by VwStreamOpen. Bytes 8 to 11 are never written. */
typedef struct FileInfo {
    uint32_t ContentKind;   /**< 0: FileInfoContentKind (4) */
    uint32_t ContentFlags;  /**< 4: FileInfoContentFlags (0x30100) */
    uint32_t HostOwn;       /**< 8: left as the host had it */
    char FormatName[36];    /**< 12: "PCX", "DCX" or "Ami Pro Snapshot" and a zero byte; left
                                 alone for a file id the module does not read */
} FileInfo;

/** The host's stream. The module calls Read, Seek, Tell, Query, Seek64 and Tell64, each with
    the stream first, on the thread that called the entry point; statuses are 0 for success.
    The host's own fields may follow the nine slots. The module never closes the stream. */
typedef struct HostStream HostStream;
/** The nine operation slots at the start of every HostStream. */
struct HostStream {
    /** Slot 0: never called. */
    int32_t (*Close)(HostStream *stream);
    /** Slot 1: up to count bytes into dst, their number in *got. At the end: 0 bytes. A nonzero
        status counts as the end of input; nothing else is reported. */
    int32_t (*Read)(HostStream *stream, void *dst, uint32_t count, uint32_t *got);
    /** Slot 2: never called. */
    int32_t (*Reserved)(HostStream *stream);
    /** Slot 3: to offset from SeekFromStart (unsigned) or SeekFromEnd (the module asks only 0);
        called whatever Query answers: by repositions, and to find the end of the file. */
    int32_t (*Seek)(HostStream *stream, uint16_t origin, uint32_t offset);
    /** Slot 4: the position in *position. Past 4 GiB fail (nonzero) rather than wrap. */
    int32_t (*Tell)(HostStream *stream, uint32_t *position);
    /** Slot 5: QueryUse32Bit with argument 0, before every refill; answer 0 to other codes. */
    int32_t (*Query)(HostStream *stream, int32_t code, int32_t argument);
    /** Slot 6: never called. */
    int32_t (*Open)(HostStream *stream);
    /** Slot 7: 64-bit Seek, used by refills when Query answers 0 to QueryUse32Bit. */
    int32_t (*Seek64)(HostStream *stream, uint16_t origin, int64_t offset);
    /** Slot 8: 64-bit Tell, used by refills when Query answers 0 to QueryUse32Bit. */
    int32_t (*Tell64)(HostStream *stream, int64_t *position);
};

/** Origins and the one query code of the HostStream operations. */
enum HostStreamCodes {
    SeekFromStart = 0,      /**< Seek and Seek64: from the start of the stream */
    SeekFromEnd = 2,        /**< Seek and Seek64: from the end (the module asks offset 0) */
    QueryUse32Bit = 24      /**< Query: nonzero answer: refills check the position with Tell
                                 and Seek; 0: with Tell64 and Seek64 (streams past 4 GiB) */
};

/* ---- Identifiers ------------------------------------------------------------------------- */
/** What the entry points that report a status return (a uint16_t). */
enum EntryStatuses {
    StatusOk = 0,               /**< done */
    StatusFailed = 0xFFFF       /**< the 16-bit -1: VwStreamSection could not load the header */
};

/** The file ids the module reads, given to VwStreamOpen. The host identifies the format. */
enum FileIds {
    FileIdPcx = 1502,           /**< PCX: byte 0 is 10 */
    FileIdAmiSnapshot = 5002,   /**< Ami Pro Snapshot: bytes 0 and 1 are "SS" */
    FileIdDcx = 1539            /**< DCX: bytes 0 to 3 are B1 68 DE 3A */
};

/** BitmapHeader.ImageFlags: exactly one per section. */
enum ImageKinds {
    ImageGray = 2,          /**< gray levels of PixelBits bits, the highest white; no palette */
    ImageMono = 4,          /**< 1 bit per pixel, set bits white; no palette */
    ImagePalette = 8,       /**< indices; the palette comes between SoPaletteBegin and End */
    ImageRgb = 16           /**< 24 bits per pixel: red, green, blue bytes (32 bits: R, G,
                                 B, A, only under DeliverRgbaOption) */
};

/** The section kind. */
enum SectionKinds {
    SectionBitmap = 4       /**< the only section kind sent to SoSectionKind */
};

/** The kind passed to SoBreak. Answer 0 to go on, nonzero to make VwStreamRead return;
    answer nonzero to BreakSection and BreakEnd, or the module reads on past the section. */
enum BreakKinds {
    BreakEnd = 2,           /**< after the last line of the last section known */
    BreakSection = 3,       /**< after the last line of a section that another one follows */
    BreakLine = 8           /**< after any other line */
};

/** Ids for VwSetSoRtn of the routines the module calls. */
enum SoRoutineIds {
    SoBreakId = 5,          /**< SoBreakFn */
    SoSectionKindId = 18,   /**< SoSectionKindFn */
    SoAbortId = 20,         /**< SoAbortFn */
    SoBitmapHeaderId = 26,  /**< SoBitmapHeaderFn */
    SoPaletteBeginId = 27,  /**< SoPaletteBeginFn */
    SoPaletteEntryId = 28,  /**< SoPaletteEntryFn */
    SoPaletteEndId = 29,    /**< SoPaletteEndFn */
    SoScanLineId = 30,      /**< SoScanLineFn */
    SoLastId = 123          /**< ids run from 1; 119 and 120 reach no slot */
};

/** VwGetInfo ids; the answer area holds at least 12 bytes. The ids named InfoFixed... are
    asked by the engine's calling convention of every module: this one answers each with the
    fixed number shown, the same for every build, which tells nothing about the module or a
    file (a host has nothing to learn from them). */
enum InfoIds {
    InfoSaveDataSize = 1,   /**< uint16_t 12: sizeof(SaveData) */
    InfoFilterOwnSize = 2,  /**< uint16_t 184: FilterOwnSize, where the So routine slots start
                                 (148 in a 32-bit build) */
    InfoFixed3 = 3,         /**< uint16_t 0 */
    InfoFixed4 = 4,         /**< uint16_t 400 */
    InfoFixed5 = 5,         /**< uint16_t 440 */
    InfoFileIdCount = 6,    /**< uint16_t 3 */
    InfoFileIds = 7,        /**< three uint16_t: 1502, 5002, 1539 */
    InfoBuildDate = 8,      /**< 12 bytes, "Mmm dd yyyy" and a zero */
    InfoBuildTime = 9,      /**< 9 bytes, "hh:mm:ss" and a zero */
    InfoFixed10 = 10,       /**< uint16_t 0 */
    InfoFixed11 = 11,       /**< uint16_t 0 */
    InfoByteOrderMark = 12, /**< uint32_t 0x12345678, stored in the module's byte order: the
                                 bytes 78 56 34 12 from a little-endian module */
    InfoFixed13 = 13        /**< uint32_t 0 */
};

/** What VwStreamOpen writes into the first two fields of every FileInfo, for any file id:
    fixed numbers of the engine's calling convention, which tell nothing about the file. */
enum FileInfoValues {
    FileInfoContentKind = 4,            /**< FileInfo.ContentKind */
    FileInfoContentFlags = 0x30100      /**< FileInfo.ContentFlags */
};

/** Slots of the EntryTable that VwGetRtns fills. */
enum EntrySlots {
    EntryStreamOpen = 0,        /**< VwStreamOpen */
    EntryStreamSection = 1,     /**< VwStreamSection */
    EntryStreamRead = 2,        /**< VwStreamRead */
    EntryStreamTell = 3,        /**< VwStreamTell */
    EntryStreamSeek = 4,        /**< VwStreamSeek */
    EntryGetInfo = 5,           /**< VwGetInfo */
    EntryGetData = 6,           /**< VwGetData */
    EntrySetData = 7,           /**< VwSetData */
    EntryLocalUp = 8,           /**< VwLocalUp */
    EntryLocalDown = 9,         /**< VwLocalDown */
    EntryAllocProc = 10,        /**< VwAllocProc */
    EntryFreeProc = 11,         /**< VwFreeProc */
    EntrySetUser = 12,          /**< VwSetUser */
    EntrySetSoRtn = 13,         /**< VwSetSoRtn */
    EntryStreamClose = 14,      /**< VwStreamClose; slots 15 and 16 are written null */
    EntryStreamReadRecord = 17, /**< VwStreamReadRecord */
    EntryDoSpecial = 18,        /**< VwDoSpecial, from interface version 19; slots 19 to 33
                                     are written null */
    EntryTableSize = 34,        /**< slots that version 30 and later fill */
    InterfaceVersion = 30       /**< the version to pass to VwGetRtns */
};

/** Host options the module reads from the host utility library (hostutil.h), each once per
    VwLocalUp and kept for that LocalStream. The store is process-wide: a host that shares its
    process with other hosts of the module sets its options just before its own VwLocalUp. */
enum HostOptions {
    ReadBufferOption = 111, /**< read-buffer size in KiB, uint32_t; absent: 2 */
    /** uint32_t, nonzero: a section of 8 bits in 4 planes comes as ImageRgb with PixelBits 32
        and no palette, each line R, G, B, A bytes per pixel (planes 0 to 3). Absent or 0: such
        a section announces PixelBits 32 (ImagePalette, or ImageGray) and delivers no line. */
    DeliverRgbaOption = 112
};

/* ---- Output routines the host registers (shapes of the eight the module calls) ---------- */
/** How VwSetSoRtn takes every routine: cast the host's routine of the shape below to it. */
typedef void (*SoRoutine)(void);
/** Id 5, after every line: kind is a BreakKinds value, zero 0. Return 0 to go on, else stop. */
typedef uint16_t (*SoBreakFn)(uint16_t kind, uint32_t zero, void *user1, void *user2);
/** Id 18, first at every section start: kind is SectionBitmap, zero1 and zero2 are 0. */
typedef void (*SoSectionKindFn)(uint32_t kind, uint32_t zero1, uint32_t zero2,
                                void *user1, void *user2);
/** Id 20, before each line of a 24-bit layout the module cannot assemble (8 bits in 2 planes,
    12 in 2, 24 in 1); one is 1. The line that follows is not written: refuse the page. */
typedef void (*SoAbortFn)(uint16_t one, void *user1, void *user2);
/** Id 26, after the section kind: the 52-byte BitmapHeader, valid during the call. */
typedef void (*SoBitmapHeaderFn)(const void *bitmapHeader52, void *user1, void *user2);
/** Id 27, for ImagePalette sections only, after the BitmapHeader. */
typedef void (*SoPaletteBeginFn)(void *user1, void *user2);
/** Id 28, 0 to 256 times between Begin and End: the entries in index order from 0. */
typedef void (*SoPaletteEntryFn)(uint8_t red, uint8_t green, uint8_t blue,
                                 void *user1, void *user2);
/** Id 29, closing the palette, which may have had no entries. */
typedef void (*SoPaletteEndFn)(void *user1, void *user2);
/** Id 30, once per delivered line, top line first: ceil(ImageWidth x PixelBits / 8) bytes
    readable at line, valid during the call only (the next line overwrites them). */
typedef void (*SoScanLineFn)(const uint8_t *line, void *user1, void *user2);

/* ---- Entry points ------------------------------------------------------------------------ */
/* Calling order for one file: VwGetRtns; VwAllocProc; VwSetUser; VwLocalUp; VwSetSoRtn per
   routine; VwStreamOpen; per section VwStreamSection then VwStreamRead until a break ends the
   section; VwStreamClose; VwLocalDown; VwFreeProc. Calls on one FilterProc never overlap. */

/** Fills the host's table (EntryTableSize slots for InterfaceVersion): slots 0 to 17 always,
    18 from version 19, nulls in 19 to 22 from 23 and in 23 to 33 from 30. Slots the version
    does not reach are left alone. The only entry point a host must find by name. */
PCXFILTER_API void VwGetRtns(void **table, uint16_t version);

/** A new FilterProc with every byte zero but SelfPtr, or NULL when the heap refuses.
    Release it with VwFreeProc, after VwStreamClose and VwLocalDown. */
PCXFILTER_API FilterProc *VwAllocProc(void);
/** Releases the record through its SelfPtr; releases nothing else. */
PCXFILTER_API void VwFreeProc(FilterProc *proc);
/** Stores the two values passed last to every So routine. Call before reading. */
PCXFILTER_API void VwSetUser(void *user1, void *user2, FilterProc *proc);
/** Writes the answer for ids 1 to 13 (InfoIds) and returns 1; any other id: 0, nothing
    written. The answer area holds at least 12 bytes. */
PCXFILTER_API int32_t VwGetInfo(void *answer, uint16_t id);
/** Copies the 12-byte SaveData out of the record, without looking at it. Call VwStreamTell
    first so that SavedPosition is current. */
PCXFILTER_API void VwGetData(void *saveData12, FilterProc *proc);
/** Copies 12 bytes into the record's SaveData, unchecked; Row, Section and EofFlag take effect
    at once, SavedPosition at the next VwStreamSeek. */
PCXFILTER_API void VwSetData(const void *saveData12, FilterProc *proc);
/** Registers a routine under an id from 1 to 123 (not 119, 120; others are ignored).
    NULL stands for the module's do-nothing routine. Register after VwLocalUp, which resets;
    an unregistered SoBreak answers 1 (stop) to every break. */
PCXFILTER_API void VwSetSoRtn(int16_t id, SoRoutine routine, FilterProc *proc);

/** Builds the buffered stream over the host's stream, reading ReadBufferOption and
    DeliverRgbaOption now; *out is NULL when the heap refuses. Resets every So routine slot
    either way. The host stream stays the host's and must outlive the LocalStream. */
PCXFILTER_API void VwLocalUp(HostStream *host, LocalStream **out, FilterProc *proc);
/** Frees the stream and hands its HostStream back; given NULL it hands back NULL. */
PCXFILTER_API void VwLocalDown(LocalStream *local, HostStream **out);

/** Prepares reading from the first section and fills the FileInfo. Always 0; an unknown file
    id is refused by the first VwStreamSection. Reads nothing. */
PCXFILTER_API uint16_t VwStreamOpen(LocalStream *local, uint16_t fileId, void *ignored,
                                    void *fileInfo, FilterProc *proc);
/** Sends the section kind, the BitmapHeader and, for palette images, the palette of the
    current section. 0, or 0xFFFF when its header cannot be loaded (then nothing is sent, and
    the page is to be refused). */
PCXFILTER_API uint16_t VwStreamSection(LocalStream *local, FilterProc *proc);
/** Delivers lines, each followed by SoBreak, until the host answers a break nonzero; then
    returns 0, and the next call goes on with the following line. After the input ends, the
    remaining lines of the section bring their breaks but no SoScanLine. */
PCXFILTER_API uint16_t VwStreamRead(LocalStream *local, FilterProc *proc);
/** Records the position of the next stored line for VwGetData. 0. */
PCXFILTER_API uint16_t VwStreamTell(LocalStream *local, FilterProc *proc);
/** Returns to the position that VwSetData restored, reloading that section's header silently
    when another is loaded (nothing is sent again: the host keeps what it was told). 0. */
PCXFILTER_API uint16_t VwStreamSeek(LocalStream *local, FilterProc *proc);
/** Releases the line buffers. Open a file again before any other reading call. */
PCXFILTER_API void VwStreamClose(LocalStream *local, FilterProc *proc);

/** Does nothing; callers may pass anything. In EntryTable slot 17. */
PCXFILTER_API void VwStreamReadRecord(void);
/** Does nothing; callers may pass anything. In EntryTable slot 18 from version 19. */
PCXFILTER_API void VwDoSpecial(void);
/** Does nothing; callers may pass anything. In no EntryTable slot. */
PCXFILTER_API void VwGetSectionData(void);
/** Does nothing; callers may pass anything. In no EntryTable slot. */
PCXFILTER_API void VwSetSectionData(void);

/* ---- Calling through the EntryTable from C ----------------------------------------------- */
/** Shape of VwAllocProc. */
typedef FilterProc *(*VwAllocProcFn)(void);
/** Shape of VwFreeProc. */
typedef void (*VwFreeProcFn)(FilterProc *);
/** Shape of VwSetUser. */
typedef void (*VwSetUserFn)(void *, void *, FilterProc *);
/** Shape of VwGetInfo. */
typedef int32_t (*VwGetInfoFn)(void *, uint16_t);
/** Shape of VwGetData. */
typedef void (*VwGetDataFn)(void *, FilterProc *);
/** Shape of VwSetData. */
typedef void (*VwSetDataFn)(const void *, FilterProc *);
/** Shape of VwSetSoRtn. */
typedef void (*VwSetSoRtnFn)(int16_t, SoRoutine, FilterProc *);
/** Shape of VwLocalUp. */
typedef void (*VwLocalUpFn)(HostStream *, LocalStream **, FilterProc *);
/** Shape of VwLocalDown. */
typedef void (*VwLocalDownFn)(LocalStream *, HostStream **);
/** Shape of VwStreamOpen. */
typedef uint16_t (*VwStreamOpenFn)(LocalStream *, uint16_t, void *, void *, FilterProc *);
/** Shape of VwStreamSection, VwStreamRead, VwStreamTell and VwStreamSeek. */
typedef uint16_t (*VwStreamStepFn)(LocalStream *, FilterProc *);
/** Shape of VwStreamClose. */
typedef void (*VwStreamCloseFn)(LocalStream *, FilterProc *);
/** Shape of VwGetRtns. */
typedef void (*VwGetRtnsFn)(void **, uint16_t);

/** Any function's address, to be cast to its own ...Fn type (a cast C allows). */
typedef void (*AnyFunction)(void);

/** The function at an address that dlsym or an EntryTable slot gives as void *. ISO C has no
    cast from an object pointer to a function pointer (-Wpedantic rejects one); a union makes
    the conversion, as C defines it and C++ compilers support it. */
static inline AnyFunction FunctionAt(void *address)
{
    union { void *Object; AnyFunction Function; } both;
    both.Object = address;
    return both.Function;
}

/** The EntryTable's entry points, typed: what ReadEntryTable makes of a filled table. */
typedef struct EntryPoints {
    VwStreamOpenFn StreamOpen;          /**< slot 0 */
    VwStreamStepFn StreamSection;       /**< slot 1 */
    VwStreamStepFn StreamRead;          /**< slot 2 */
    VwStreamStepFn StreamTell;          /**< slot 3 */
    VwStreamStepFn StreamSeek;          /**< slot 4 */
    VwGetInfoFn GetInfo;                /**< slot 5 */
    VwGetDataFn GetData;                /**< slot 6 */
    VwSetDataFn SetData;                /**< slot 7 */
    VwLocalUpFn LocalUp;                /**< slot 8 */
    VwLocalDownFn LocalDown;            /**< slot 9 */
    VwAllocProcFn AllocProc;            /**< slot 10 */
    VwFreeProcFn FreeProc;              /**< slot 11 */
    VwSetUserFn SetUser;                /**< slot 12 */
    VwSetSoRtnFn SetSoRtn;              /**< slot 13 */
    VwStreamCloseFn StreamClose;        /**< slot 14 */
} EntryPoints;

/** Types the slots of a table that VwGetRtns filled for InterfaceVersion. A slot the module
    left null gives a null field. */
static inline void ReadEntryTable(void *const table[EntryTableSize], EntryPoints *out)
{
    out->StreamOpen = (VwStreamOpenFn)FunctionAt(table[EntryStreamOpen]);
    out->StreamSection = (VwStreamStepFn)FunctionAt(table[EntryStreamSection]);
    out->StreamRead = (VwStreamStepFn)FunctionAt(table[EntryStreamRead]);
    out->StreamTell = (VwStreamStepFn)FunctionAt(table[EntryStreamTell]);
    out->StreamSeek = (VwStreamStepFn)FunctionAt(table[EntryStreamSeek]);
    out->GetInfo = (VwGetInfoFn)FunctionAt(table[EntryGetInfo]);
    out->GetData = (VwGetDataFn)FunctionAt(table[EntryGetData]);
    out->SetData = (VwSetDataFn)FunctionAt(table[EntrySetData]);
    out->LocalUp = (VwLocalUpFn)FunctionAt(table[EntryLocalUp]);
    out->LocalDown = (VwLocalDownFn)FunctionAt(table[EntryLocalDown]);
    out->AllocProc = (VwAllocProcFn)FunctionAt(table[EntryAllocProc]);
    out->FreeProc = (VwFreeProcFn)FunctionAt(table[EntryFreeProc]);
    out->SetUser = (VwSetUserFn)FunctionAt(table[EntrySetUser]);
    out->SetSoRtn = (VwSetSoRtnFn)FunctionAt(table[EntrySetSoRtn]);
    out->StreamClose = (VwStreamCloseFn)FunctionAt(table[EntryStreamClose]);
}

#ifdef __cplusplus
}
#endif

#endif /* PCXFILTER_PCXFILTER_H */
