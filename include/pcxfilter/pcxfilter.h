/* pcxfilter.h: everything a host needs to load and drive the pcxfilter module.
   The module reads PCX (file id 1502), DCX (1539) and Ami Pro Snapshot (5002) files through a
   HostStream and hands the picture to output routines (So routines) that the host registers.
   C99 and C++; includes only <stdint.h> and the generated pcxfilter/version.h. The module
   itself is built against this header. */
#ifndef PCXFILTER_PCXFILTER_H
#define PCXFILTER_PCXFILTER_H

#include <stdint.h>

#include "pcxfilter/version.h"

/* The one place that knows how a symbol leaves the module; everything else is hidden. */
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

/* Opaque to a host, except for the byte positions given by the constants below. */
typedef struct FilterProc FilterProc;
typedef struct LocalStream LocalStream;

/* ---- Sizes and places inside a FilterProc ------------------------------------------------- */
enum {
    FilterProcSize = 1200,      /* bytes VwAllocProc hands out, all zero but SelfPtr */
    FilterOwnSize = 184,        /* the filter's own fields; the So routine slots start here */
    SoRoutineSlotCount = 123,   /* slots 184 .. 1167, one routine address each */
    UserValuesOffset = 1168,    /* User1 at 1168, User2 at 1176 */
    SelfPtrOffset = 1192        /* the record's own address, in its last 8 bytes */
};

/* ---- Records a host reads or keeps byte for byte (little-endian) -------------------------- */

/* The reading position: the first 12 bytes of a FilterProc, copied out by VwGetData and back
   by VwSetData. A host keeps it as opaque bytes; the fields are shown for tracing. */
typedef struct SaveData {
    uint32_t SavedPosition; /* 0: byte offset recorded by VwStreamTell */
    int16_t Row;            /* 4: lines passed in the current section */
    int16_t Section;        /* 6: current section, from 0 */
    uint32_t EofFlag;       /* 8: 1 once the input has ended */
} SaveData;

/* Handed to SoBitmapHeader; stays the filter's, valid during the call. */
typedef struct BitmapHeader {
    uint32_t StructSize;    /* 0: 52 */
    uint32_t ImageFlags;    /* 4: one of ImageGray, ImageMono, ImagePalette, ImageRgb */
    int32_t ImageWidth;     /* 8: pixels per line (negative for a broken header) */
    int32_t ImageHeight;    /* 12: lines */
    int32_t SliceWidth;     /* 16: ImageWidth again */
    int32_t SliceRows;      /* 20: 1 */
    uint32_t PixelBits;     /* 24: bits per pixel of every delivered line: 1, 4, 8, 24 or other */
    int32_t SliceCount;     /* 28: 1 */
    uint32_t Reserved1;     /* 32: 0 */
    uint32_t Reserved2;     /* 36: 0 */
    uint8_t Reserved3[12];  /* 40: 0 */
} BitmapHeader;

/* The host's, filled by VwStreamOpen. Bytes 8 to 11 are never written. */
typedef struct FileInfo {
    uint32_t ContentKind;   /* 0: 4 */
    uint32_t ContentFlags;  /* 4: 0x30100 */
    uint32_t HostOwn;       /* 8: left as the host had it */
    char FormatName[36];    /* 12: "PCX", "DCX" or "Ami Pro Snapshot" and a zero byte */
} FileInfo;

/* The host's stream. The module calls Read, Seek, Tell, Query, Seek64 and Tell64, each with
   the stream first; statuses are 0 for success. The host's own fields may follow. */
typedef struct HostStream HostStream;
struct HostStream {
    int32_t (*Close)(HostStream *stream);                                      /* 0: never called */
    int32_t (*Read)(HostStream *stream, void *dst, uint32_t count, uint32_t *got); /* 1 */
    int32_t (*Reserved)(HostStream *stream);                                   /* 2: never called */
    int32_t (*Seek)(HostStream *stream, uint16_t origin, uint32_t offset);     /* 3 */
    int32_t (*Tell)(HostStream *stream, uint32_t *position);                   /* 4 */
    int32_t (*Query)(HostStream *stream, int32_t code, int32_t argument);      /* 5 */
    int32_t (*Open)(HostStream *stream);                                       /* 6: never called */
    int32_t (*Seek64)(HostStream *stream, uint16_t origin, int64_t offset);    /* 7 */
    int32_t (*Tell64)(HostStream *stream, int64_t *position);                  /* 8 */
};

enum {
    SeekFromStart = 0,
    SeekFromEnd = 2,
    QueryUse32Bit = 24      /* nonzero answer: refills check the host with Tell and Seek */
};

/* ---- Identifiers ------------------------------------------------------------------------- */
enum {
    FileIdPcx = 1502,
    FileIdAmiSnapshot = 5002,
    FileIdDcx = 1539
};

enum {                      /* BitmapHeader.ImageFlags */
    ImageGray = 2,          /* 8-bit gray, no palette */
    ImageMono = 4,          /* 1 bit per pixel, no palette */
    ImagePalette = 8,       /* indexed; the palette comes between SoPaletteBegin and End */
    ImageRgb = 16           /* 24 bits per pixel: red, green, blue bytes */
};

enum { SectionBitmap = 4 }; /* the only section kind sent to SoSectionKind */

enum {                      /* the kind passed to SoBreak */
    BreakEnd = 2,           /* after the last line of the last section known */
    BreakSection = 3,       /* after the last line of a section that another one follows */
    BreakLine = 8           /* after any other line */
};

enum {                      /* ids for VwSetSoRtn of the routines the module calls */
    SoBreakId = 5,
    SoSectionKindId = 18,
    SoAbortId = 20,
    SoBitmapHeaderId = 26,
    SoPaletteBeginId = 27,
    SoPaletteEntryId = 28,
    SoPaletteEndId = 29,
    SoScanLineId = 30,
    SoLastId = 123          /* ids run from 1; 119 and 120 reach no slot */
};

enum {                      /* VwGetInfo ids; the answer area holds at least 12 bytes */
    InfoSaveDataSize = 1,   /* uint16_t 12 */
    InfoFilterOwnSize = 2,  /* uint16_t 184 */
    InfoId3 = 3,            /* uint16_t 0 */
    InfoId4 = 4,            /* uint16_t 400 */
    InfoId5 = 5,            /* uint16_t 440 */
    InfoFileIdCount = 6,    /* uint16_t 3 */
    InfoFileIds = 7,        /* three uint16_t: 1502, 5002, 1539 */
    InfoBuildDate = 8,      /* 12 bytes, "Mmm dd yyyy" and a zero */
    InfoBuildTime = 9,      /* 9 bytes, "hh:mm:ss" and a zero */
    InfoId10 = 10,          /* uint16_t 0 */
    InfoId11 = 11,          /* uint16_t 0 */
    InfoId12 = 12,          /* uint32_t 0x12345678 */
    InfoId13 = 13           /* uint32_t 0 */
};

enum {                      /* slots of the EntryTable that VwGetRtns fills */
    EntryStreamOpen = 0,
    EntryStreamSection = 1,
    EntryStreamRead = 2,
    EntryStreamTell = 3,
    EntryStreamSeek = 4,
    EntryGetInfo = 5,
    EntryGetData = 6,
    EntrySetData = 7,
    EntryLocalUp = 8,
    EntryLocalDown = 9,
    EntryAllocProc = 10,
    EntryFreeProc = 11,
    EntrySetUser = 12,
    EntrySetSoRtn = 13,
    EntryStreamClose = 14,  /* slots 15 and 16 are written null */
    EntryStreamReadRecord = 17,
    EntryDoSpecial = 18,    /* from interface version 19; slots 19 to 33 are written null */
    EntryTableSize = 34,    /* what version 30 and later fill */
    InterfaceVersion = 30
};

enum { ReadBufferOption = 111 }; /* host option: read-buffer size in KiB, uint32_t; default 2 */

/* ---- Output routines the host registers (shapes of the eight the module calls) ---------- */
typedef void (*SoRoutine)(void);    /* how VwSetSoRtn takes every routine */
typedef uint16_t (*SoBreakFn)(uint16_t kind, uint32_t zero, void *user1, void *user2);
typedef void (*SoSectionKindFn)(uint32_t kind, uint32_t zero1, uint32_t zero2,
                                void *user1, void *user2);
typedef void (*SoAbortFn)(uint16_t one, void *user1, void *user2);
typedef void (*SoBitmapHeaderFn)(const void *bitmapHeader52, void *user1, void *user2);
typedef void (*SoPaletteBeginFn)(void *user1, void *user2);
typedef void (*SoPaletteEntryFn)(uint8_t red, uint8_t green, uint8_t blue,
                                 void *user1, void *user2);
typedef void (*SoPaletteEndFn)(void *user1, void *user2);
typedef void (*SoScanLineFn)(const uint8_t *line, void *user1, void *user2);

/* ---- Entry points ------------------------------------------------------------------------ */
/* Calling order for one file: VwGetRtns; VwAllocProc; VwSetUser; VwLocalUp; VwSetSoRtn per
   routine; VwStreamOpen; per section VwStreamSection then VwStreamRead until a break ends the
   section; VwStreamClose; VwLocalDown; VwFreeProc. Calls on one FilterProc never overlap. */

/* Fills the host's table: slots 0 to 17 always, 18 from version 19, nulls in 19 to 22 from 23
   and in 23 to 33 from 30. Slots the version does not reach are left alone. */
PCXFILTER_API void VwGetRtns(void **table, uint16_t version);

/* A new FilterProc with every byte zero but SelfPtr, or NULL when the heap refuses.
   Release it with VwFreeProc, after VwStreamClose and VwLocalDown. */
PCXFILTER_API FilterProc *VwAllocProc(void);
/* Releases the record through its SelfPtr; releases nothing else. */
PCXFILTER_API void VwFreeProc(FilterProc *proc);
/* Stores the two values passed last to every So routine. Call before reading. */
PCXFILTER_API void VwSetUser(void *user1, void *user2, FilterProc *proc);
/* Writes the answer for ids 1 to 13 and returns 1; any other id: 0, nothing written. */
PCXFILTER_API int32_t VwGetInfo(void *answer, uint16_t id);
/* Copy the 12-byte SaveData out of and into the record, without looking at it. */
PCXFILTER_API void VwGetData(void *saveData12, FilterProc *proc);
PCXFILTER_API void VwSetData(const void *saveData12, FilterProc *proc);
/* Registers a routine under an id from 1 to 123 (not 119, 120; others are ignored).
   NULL stands for the module's do-nothing routine. Register after VwLocalUp, which resets. */
PCXFILTER_API void VwSetSoRtn(int16_t id, SoRoutine routine, FilterProc *proc);

/* Builds the buffered stream over the host's stream; *out is NULL when the heap refuses.
   Resets every So routine slot either way. The host stream stays the host's. */
PCXFILTER_API void VwLocalUp(HostStream *host, LocalStream **out, FilterProc *proc);
/* Frees the stream and hands its HostStream back; given NULL it hands back NULL. */
PCXFILTER_API void VwLocalDown(LocalStream *local, HostStream **out);

/* Prepares reading from the first section and fills the FileInfo. Always 0; an unknown file
   id is refused by the first VwStreamSection. Reads nothing. */
PCXFILTER_API uint16_t VwStreamOpen(LocalStream *local, uint16_t fileId, void *ignored,
                                    void *fileInfo, FilterProc *proc);
/* Sends the section kind, the BitmapHeader and, for palette images, the palette of the
   current section. 0, or 0xFFFF when its header cannot be loaded (then nothing is sent). */
PCXFILTER_API uint16_t VwStreamSection(LocalStream *local, FilterProc *proc);
/* Delivers lines, each followed by SoBreak, until the host answers a break nonzero. 0. */
PCXFILTER_API uint16_t VwStreamRead(LocalStream *local, FilterProc *proc);
/* Records the position of the next stored line for VwGetData. 0. */
PCXFILTER_API uint16_t VwStreamTell(LocalStream *local, FilterProc *proc);
/* Returns to the position that VwSetData restored, reloading that section's header silently
   when another is loaded. 0. */
PCXFILTER_API uint16_t VwStreamSeek(LocalStream *local, FilterProc *proc);
/* Releases the line buffers. Open a file again before any other reading call. */
PCXFILTER_API void VwStreamClose(LocalStream *local, FilterProc *proc);

/* Do nothing; callers may pass anything. */
PCXFILTER_API void VwStreamReadRecord(void);
PCXFILTER_API void VwDoSpecial(void);
PCXFILTER_API void VwGetSectionData(void);
PCXFILTER_API void VwSetSectionData(void);

/* Shapes of the EntryTable slots, for hosts that call through the table. */
typedef FilterProc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(FilterProc *);
typedef void (*VwSetUserFn)(void *, void *, FilterProc *);
typedef int32_t (*VwGetInfoFn)(void *, uint16_t);
typedef void (*VwGetDataFn)(void *, FilterProc *);
typedef void (*VwSetDataFn)(const void *, FilterProc *);
typedef void (*VwSetSoRtnFn)(int16_t, SoRoutine, FilterProc *);
typedef void (*VwLocalUpFn)(HostStream *, LocalStream **, FilterProc *);
typedef void (*VwLocalDownFn)(LocalStream *, HostStream **);
typedef uint16_t (*VwStreamOpenFn)(LocalStream *, uint16_t, void *, void *, FilterProc *);
typedef uint16_t (*VwStreamStepFn)(LocalStream *, FilterProc *); /* Section, Read, Tell, Seek */
typedef void (*VwStreamCloseFn)(LocalStream *, FilterProc *);
typedef void (*VwGetRtnsFn)(void **, uint16_t);

#ifdef __cplusplus
}
#endif

#endif /* PCXFILTER_PCXFILTER_H */
