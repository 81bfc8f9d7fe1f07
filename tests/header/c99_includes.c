/* The public headers compile as C99 with -pedantic: a host written in C includes them as is,
   and calls through the EntryTable with the header's own conversions and no cast of its own
   between object and function pointers. */
#include "pcxfilter/formats.h"
#include "pcxfilter/pcxfilter.h"
#include "pcxfilter/hostutil.h"

/* Fifteen distinct stand-ins, one per typed slot: each returns its own slot number. */
static uint16_t Open(LocalStream *l, uint16_t id, void *i, void *f, FilterProc *p)
{ (void)l; (void)id; (void)i; (void)f; (void)p; return EntryStreamOpen; }
static uint16_t Section(LocalStream *l, FilterProc *p) { (void)l; (void)p; return EntryStreamSection; }
static uint16_t Read(LocalStream *l, FilterProc *p) { (void)l; (void)p; return EntryStreamRead; }
static uint16_t Tell(LocalStream *l, FilterProc *p) { (void)l; (void)p; return EntryStreamTell; }
static uint16_t Seek(LocalStream *l, FilterProc *p) { (void)l; (void)p; return EntryStreamSeek; }
static int32_t Info(void *a, uint16_t id) { (void)a; (void)id; return EntryGetInfo; }
static int Last;
static void GetData(void *d, FilterProc *p) { (void)d; (void)p; Last = EntryGetData; }
static void SetData(const void *d, FilterProc *p) { (void)d; (void)p; Last = EntrySetData; }
static void LocalUp(HostStream *h, LocalStream **l, FilterProc *p) { (void)h; (void)l; (void)p; Last = EntryLocalUp; }
static void LocalDown(LocalStream *l, HostStream **h) { (void)l; (void)h; Last = EntryLocalDown; }
static FilterProc *Alloc(void) { Last = EntryAllocProc; return 0; }
static void Free(FilterProc *p) { (void)p; Last = EntryFreeProc; }
static void User(void *a, void *b, FilterProc *p) { (void)a; (void)b; (void)p; Last = EntrySetUser; }
static void SoRtn(int16_t id, SoRoutine r, FilterProc *p) { (void)id; (void)r; (void)p; Last = EntrySetSoRtn; }
static void Close(LocalStream *l, FilterProc *p) { (void)l; (void)p; Last = EntryStreamClose; }

/* The other direction, as the module's VwGetRtns makes it: a function's address as void *. */
static void *AddressOf(AnyFunction function)
{
    /* ISO C defines no cast between function and object pointers, and -pedantic reports one.
       Storing one union member and reading the other reinterprets the same bytes, which relies on
       both pointer kinds having the same size and representation. */
    union { AnyFunction Function; void *Object; } both;
    both.Function = function;
    return both.Object;
}

/* Returns 1 when every check holds and 0 otherwise. c11_layout.c declares this function by hand,
   so a change of signature must be made there too. */
int PcxfilterHeaderIsC99(void)
{
    HostStream stream = {0};
    SaveData save = {0};
    void *table[EntryTableSize] = {0};
    EntryPoints entries;
    /* Failures accumulate in ok: each later check is joined to it with &&, so once it is 0 it
       stays 0. */
    int ok = stream.Read == 0 && save.Row == 0 && SoScanLineId == 30;

    table[EntryStreamOpen] = AddressOf((AnyFunction)Open);
    table[EntryStreamSection] = AddressOf((AnyFunction)Section);
    table[EntryStreamRead] = AddressOf((AnyFunction)Read);
    table[EntryStreamTell] = AddressOf((AnyFunction)Tell);
    table[EntryStreamSeek] = AddressOf((AnyFunction)Seek);
    table[EntryGetInfo] = AddressOf((AnyFunction)Info);
    table[EntryGetData] = AddressOf((AnyFunction)GetData);
    table[EntrySetData] = AddressOf((AnyFunction)SetData);
    table[EntryLocalUp] = AddressOf((AnyFunction)LocalUp);
    table[EntryLocalDown] = AddressOf((AnyFunction)LocalDown);
    table[EntryAllocProc] = AddressOf((AnyFunction)Alloc);
    table[EntryFreeProc] = AddressOf((AnyFunction)Free);
    table[EntrySetUser] = AddressOf((AnyFunction)User);
    table[EntrySetSoRtn] = AddressOf((AnyFunction)SoRtn);
    table[EntryStreamClose] = AddressOf((AnyFunction)Close);
    /* This has to follow the assignments above, since slots not yet filled would still be null. */
    ReadEntryTable(table, &entries);

    /* Each field calls the stand-in of its own slot. */
    ok = ok && entries.StreamOpen(0, 0, 0, 0, 0) == EntryStreamOpen;
    /* Once ok is 0, && skips the call as well as the comparison. That loses nothing, because the
       result is already settled. */
    ok = ok && entries.StreamSection(0, 0) == EntryStreamSection;
    ok = ok && entries.StreamRead(0, 0) == EntryStreamRead;
    ok = ok && entries.StreamTell(0, 0) == EntryStreamTell;
    ok = ok && entries.StreamSeek(0, 0) == EntryStreamSeek;
    ok = ok && entries.GetInfo(0, 0) == EntryGetInfo;
    entries.GetData(0, 0);
    /* If the GetData and SetData fields were swapped, the call above would leave EntrySetData in
       Last and this comparison would clear ok. */
    ok = ok && Last == EntryGetData;
    entries.SetData(0, 0);
    ok = ok && Last == EntrySetData;
    entries.LocalUp(0, 0, 0);
    ok = ok && Last == EntryLocalUp;
    entries.LocalDown(0, 0);
    ok = ok && Last == EntryLocalDown;
    /* The order of the operands matters: && finishes the call before Last is read. The other way
       round, Last would still hold EntryLocalDown from the check before. */
    ok = ok && entries.AllocProc() == 0 && Last == EntryAllocProc;
    entries.FreeProc(0);
    ok = ok && Last == EntryFreeProc;
    entries.SetUser(0, 0, 0);
    ok = ok && Last == EntrySetUser;
    entries.SetSoRtn(0, 0, 0);
    ok = ok && Last == EntrySetSoRtn;
    entries.StreamClose(0, 0);
    ok = ok && Last == EntryStreamClose;
    return ok;
}
