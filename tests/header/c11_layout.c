/* A C compiler sees the same byte layouts as the module: the records a host reads byte for
   byte, checked at their documented offsets. Builds or fails; running it only says so. */
#include "pcxfilter/formats.h"
#include "pcxfilter/pcxfilter.h"

#include <stddef.h>
#include <stdio.h>

/* Compile-time assertions pin the sizes and field offsets of the shared records, then check that
   the format constants agree with one another, so a changed layout stops the build. The only check
   made at run time is main's call to PcxfilterHeaderIsC99, which is defined in c99_includes.c, so
   the two files must be linked together. A zero from it becomes exit status 1. */
_Static_assert(sizeof(SaveData) == 12, "SaveData");
_Static_assert(offsetof(SaveData, Row) == 4 && offsetof(SaveData, Section) == 6, "SaveData");
_Static_assert(offsetof(SaveData, EofFlag) == 8, "SaveData");

/* Reserved3 starts at 40 in a record of 52 bytes, so 12 bytes remain from there to the end. */
_Static_assert(sizeof(BitmapHeader) == 52, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, ImageFlags) == 4, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, ImageWidth) == 8, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, ImageHeight) == 12, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, SliceWidth) == 16, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, SliceRows) == 20, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, PixelBits) == 24, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, SliceCount) == 28, "BitmapHeader");
_Static_assert(offsetof(BitmapHeader, Reserved3) == 40, "BitmapHeader");

_Static_assert(offsetof(FileInfo, ContentFlags) == 4, "FileInfo");
_Static_assert(offsetof(FileInfo, FormatName) == 12, "FileInfo");

/* Offsets here count pointers, not bytes, so they hold for either pointer width: Seek lies at 12
   with 4-byte pointers and at 24 with 8-byte ones. */
_Static_assert(sizeof(HostStream) == 9 * sizeof(void *), "HostStream");
_Static_assert(offsetof(HostStream, Read) == 1 * sizeof(void *), "HostStream");
_Static_assert(offsetof(HostStream, Seek) == 3 * sizeof(void *), "HostStream");
_Static_assert(offsetof(HostStream, Tell) == 4 * sizeof(void *), "HostStream");
_Static_assert(offsetof(HostStream, Query) == 5 * sizeof(void *), "HostStream");
_Static_assert(offsetof(HostStream, Seek64) == 7 * sizeof(void *), "HostStream");
_Static_assert(offsetof(HostStream, Tell64) == 8 * sizeof(void *), "HostStream");

/* These are fixed byte counts with 8-byte slots, whatever the pointer width. The self pointer
   fills the last 8 bytes, from 1192 to 1200. */
_Static_assert(FilterProcSize == 1200 && FilterOwnSize == 184, "FilterProc");
_Static_assert(FilterOwnSize + SoRoutineSlotCount * 8 == UserValuesOffset, "FilterProc");
_Static_assert(SelfPtrOffset + 8 == FilterProcSize, "FilterProc");

/* The format facts agree with one another: each field ends where the next begins. */
_Static_assert(PcxHeaderPaletteOffset + 3 * PcxHeaderPaletteEntries == PcxReservedOffset, "PCX");
_Static_assert(PcxReservedOffset + 1 == PcxNPlanesOffset, "PCX");
_Static_assert(PcxPaletteInfoOffset + 2 == PcxFieldsBytes && PcxFieldsBytes < PcxHeaderBytes, "PCX");
/* The two masks share no bit and together cover a byte, so any byte splits cleanly into a code
   part and a count part. */
_Static_assert((PcxRunCode | PcxRunCountMask) == 0xFF && (PcxRunCode & PcxRunCountMask) == 0, "PCX");
_Static_assert(PcxRunCountMask == PcxRunCountMax, "PCX");
_Static_assert(PcxTrailingPaletteBytes == 1 + 3 * PcxTrailingPaletteEntries, "PCX");
_Static_assert(AmiNPlanesOffset + 1 == AmiFieldsBytes, "Ami Pro Snapshot");
_Static_assert(AmiFieldsBytes + AmiSkippedBytes == AmiHeaderBytes, "Ami Pro Snapshot");
/* Stored low byte first, this number gives the bytes B1 68 DE 3A that identify_test.cpp feeds in. */
_Static_assert(DcxSignature == 0x3ADE68B1, "DCX");

int PcxfilterHeaderIsC99(void);

int main(void)
{
    if (!PcxfilterHeaderIsC99())
        return 1;
    puts("public header: C99 and C11 layouts hold");
    return 0;
}
