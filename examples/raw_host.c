/* raw_host.c: a whole host of the pcxfilter module in C99 over stdio, as docs/host-guide.md
   tells it: load the module, identify the file, drive it through the EntryTable, and write
   every page as RGB into one PPM stream (netpbm's form for several pictures).
   Usage: raw_host MODULE FILE OUT.ppm */
#include "pcxfilter/pcxfilter.h"

#include <stdio.h>
#include <string.h>
#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

/* The HostStream over a FILE*: the nine slots first, our own field after them. fseek and ftell
   take a long: on Windows, where it has 32 bits, files stop at 2 GiB. */
typedef struct { HostStream Ops; FILE *File; } FileStream;
#define FILE_OF(s) (((FileStream *)(s))->File)
static int32_t Read(HostStream *s, void *dst, uint32_t count, uint32_t *got)
{   /* 0 bytes at the end is how the data ends; an error counts as the end too */
    *got = (uint32_t)fread(dst, 1, count, FILE_OF(s));
    return ferror(FILE_OF(s)) ? 1 : 0;
}
static int32_t Seek64(HostStream *s, uint16_t origin, int64_t offset)
{
    return fseek(FILE_OF(s), (long)offset, origin == SeekFromEnd ? SEEK_END : SEEK_SET) ? 1 : 0;
}
static int32_t Seek(HostStream *s, uint16_t origin, uint32_t offset)
{   /* unsigned from the start; from the end the module asks only 0 */
    return Seek64(s, origin, origin == SeekFromEnd ? (int64_t)(int32_t)offset : (int64_t)offset);
}
static int32_t Tell64(HostStream *s, int64_t *position)
{
    return (*position = ftell(FILE_OF(s))) < 0 ? 1 : 0;
}
static int32_t Tell(HostStream *s, uint32_t *position)
{   /* past 4 GiB: fail, never wrap */
    int64_t at = 0;
    return Tell64(s, &at) != 0 || at > (int64_t)UINT32_MAX ? 1 : (*position = (uint32_t)at, 0);
}
static int32_t Query(HostStream *s, int32_t code, int32_t argument)
{   /* to QueryUse32Bit: 0, so refills check the position with Tell64 and Seek64 */
    (void)s; (void)code; (void)argument;
    return 0;
}

/* What the So routines know of the page being read: User1. */
static const uint8_t Black[3] = {0, 0, 0};
typedef struct {
    FILE *Out;
    BitmapHeader Header;
    uint8_t Palette[256][3];
    int Entries, Rows, Breaks, Refused;
    uint16_t LastBreak;
} Picture;

static void OnHeader(const void *header52, void *user1, void *user2)
{
    Picture *p = user1;
    const BitmapHeader *h = header52;
    (void)user2;
    p->Header = *h;
    p->Entries = p->Rows = p->Breaks = p->LastBreak = 0;
    p->Refused = h->ImageWidth <= 0 || h->ImageHeight <= 0 || (h->PixelBits != 1 &&
                 h->PixelBits != 4 && h->PixelBits != 8 && h->PixelBits != 24);
    if (!p->Refused)
        fprintf(p->Out, "P6\n%ld %ld\n255\n", (long)h->ImageWidth, (long)h->ImageHeight);
}
static void OnEntry(uint8_t r, uint8_t g, uint8_t b, void *user1, void *user2)
{
    Picture *p = user1;
    (void)user2;
    if (p->Entries < 256) {
        uint8_t *entry = p->Palette[p->Entries++];
        entry[0] = r, entry[1] = g, entry[2] = b;
    }
}
static void OnAbort(uint16_t one, void *user1, void *user2)
{   /* a layout the module cannot assemble: the lines after it are not written */
    (void)one; (void)user2;
    ((Picture *)user1)->Refused = 1;
}
static void OnLine(const uint8_t *line, void *user1, void *user2)
{
    Picture *p = user1;
    const uint32_t bits = p->Header.PixelBits;
    int32_t x;
    (void)user2;
    for (x = 0; !p->Refused && x < p->Header.ImageWidth; ++x) {
        unsigned v = bits == 1 ? (line[x / 8] >> (7 - x % 8) & 1u) * 255u   /* set bit: white */
                   : bits == 4 ? (x % 2 ? line[x / 2] & 15u : line[x / 2] >> 4u) : line[x];
        uint8_t rgb[3];
        if (bits == 24)
            memcpy(rgb, line + 3 * x, 3);
        else if (p->Header.ImageFlags == ImagePalette && p->Entries > 0)
            memcpy(rgb, (int)v < p->Entries ? p->Palette[v] : Black, 3);
        else    /* mono, gray, or a palette page without colours: levels, 4 bits times 17 */
            rgb[0] = rgb[1] = rgb[2] = (uint8_t)(bits == 4 ? v * 17u : v);
        fwrite(rgb, 1, 3, p->Out);
    }
    ++p->Rows;
}
static uint16_t OnBreak(uint16_t kind, uint32_t zero, void *user1, void *user2)
{   /* on within the page; stop at its end, or after as many breaks as it has lines */
    Picture *p = user1;
    (void)zero; (void)user2;
    p->LastBreak = kind;
    return kind != BreakLine || ++p->Breaks >= p->Header.ImageHeight;
}

int main(int argc, char **argv)
{
    FileStream stream = {{0, Read, 0, Seek, Tell, Query, 0, Seek64, Tell64}, 0};
    void *table[EntryTableSize] = {0};
    EntryPoints vw;
    FilterProc *proc;
    LocalStream *local = 0;
    HostStream *back;
    FileInfo info;
    Picture pic = {0};
    uint8_t head[4] = {0};
    uint16_t fileId;
    int page, failed;
#if defined(_WIN32)
    HMODULE module = argc == 4 ? LoadLibraryExA(argv[1], 0, LOAD_WITH_ALTERED_SEARCH_PATH) : 0;
    VwGetRtnsFn getRtns =
        module ? (VwGetRtnsFn)(AnyFunction)GetProcAddress(module, "VwGetRtns") : 0;
#else
    void *module = argc == 4 ? dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : 0;
    VwGetRtnsFn getRtns = module ? (VwGetRtnsFn)FunctionAt(dlsym(module, "VwGetRtns")) : 0;
#endif
    if (getRtns == 0)
        return fprintf(stderr, "usage: raw_host MODULE FILE OUT.ppm (MODULE loadable)\n"), 2;
    getRtns(table, InterfaceVersion);
    ReadEntryTable(table, &vw);
    if ((stream.File = fopen(argv[2], "rb")) == 0 || (pic.Out = fopen(argv[3], "wb")) == 0)
        return fprintf(stderr, "raw_host: cannot open %s or %s\n", argv[2], argv[3]), 1;
    /* Identify the format: the module is told the file id, it does not look for itself. */
    fileId = fread(head, 1, 4, stream.File) < 2 ? 0
           : memcmp(head, "\xB1\x68\xDE\x3A", 4) == 0 ? FileIdDcx
           : head[0] == 'S' && head[1] == 'S' ? FileIdAmiSnapshot : head[0] == 10 ? FileIdPcx : 0;
    if (fileId == 0 || (proc = vw.AllocProc()) == 0)
        return fprintf(stderr, "raw_host: %s: not PCX, DCX or Ami Pro Snapshot\n", argv[2]), 1;
    vw.SetUser(&pic, 0, proc);
    vw.LocalUp(&stream.Ops, &local, proc);      /* set options (UTSetGlobalOption) before */
    vw.SetSoRtn(SoBitmapHeaderId, (SoRoutine)OnHeader, proc);
    vw.SetSoRtn(SoPaletteEntryId, (SoRoutine)OnEntry, proc);
    vw.SetSoRtn(SoAbortId, (SoRoutine)OnAbort, proc);
    vw.SetSoRtn(SoScanLineId, (SoRoutine)OnLine, proc);
    vw.SetSoRtn(SoBreakId, (SoRoutine)OnBreak, proc);
    failed = local == 0;
    if (!failed)
        vw.StreamOpen(local, fileId, 0, &info, proc);
    for (page = 1; !failed; ++page) {
        failed = vw.StreamSection(local, proc) != 0 || pic.Refused;
        if (!failed)
            vw.StreamRead(local, proc);         /* returns at the page's last break */
        if ((failed = failed || pic.Refused) != 0)
            fprintf(stderr, "raw_host: %s: page %d: no picture to write\n", argv[2], page);
        for (; !failed && pic.Rows < pic.Header.ImageHeight; ++pic.Rows) {
            int32_t x;                          /* a cut file: its missing rows black */
            for (x = 0; x < pic.Header.ImageWidth; ++x)
                fwrite(Black, 1, 3, pic.Out);
        }
        if (pic.LastBreak != BreakSection)
            break;
    }
    if (local != 0)
        vw.StreamClose(local, proc), vw.LocalDown(local, &back);
    vw.FreeProc(proc);
    fclose(stream.File);
    return fclose(pic.Out) != 0 || failed;
}
