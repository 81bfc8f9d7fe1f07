/* A preloaded library for tests: reads of one file fail with EIO from a chosen byte on, as on a
   failing disk or a network file system that drops, for programs that read it through stdio
   (fopen, fread). PCXFILTER_FAIL_FILE names the file (the end of the path given to fopen),
   PCXFILTER_FAIL_FROM the offset of its first unreadable byte. A read that reaches that byte
   delivers the bytes before it and sets the stream's error; every later read fails at once.
   Everything else passes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

enum { MaxOpen = 16 };
static FILE *Failing[MaxOpen];       /* the open streams of the file; null slots are free */
static int Erred[MaxOpen];           /* a read of that stream has failed, until clearerr */

static int SlotOf(FILE *file)
{
    for (int i = 0; file != NULL && i < MaxOpen; ++i)
        if (Failing[i] == file)
            return i;
    return -1;
}

static int Named(const char *path)
{
    const char *name = getenv("PCXFILTER_FAIL_FILE");
    const size_t length = name != NULL ? strlen(name) : 0;
    const size_t pathLength = path != NULL ? strlen(path) : 0;
    return length > 0 && pathLength >= length && strcmp(path + pathLength - length, name) == 0;
}

static FILE *Track(FILE *file, const char *path)
{
    if (file != NULL && Named(path))
        for (int i = 0; i < MaxOpen; ++i)
            if (Failing[i] == NULL) {
                Failing[i] = file;
                Erred[i] = 0;
                break;
            }
    return file;
}

FILE *fopen(const char *path, const char *mode)
{
    FILE *(*real)(const char *, const char *) = (FILE * (*)(const char *, const char *))dlsym(RTLD_NEXT, "fopen");
    return Track(real(path, mode), path);
}

FILE *fopen64(const char *path, const char *mode)
{
    FILE *(*real)(const char *, const char *) = (FILE * (*)(const char *, const char *))dlsym(RTLD_NEXT, "fopen64");
    return Track(real(path, mode), path);
}

int fclose(FILE *file)
{
    int (*real)(FILE *) = (int (*)(FILE *))dlsym(RTLD_NEXT, "fclose");
    const int slot = SlotOf(file);
    if (slot >= 0)
        Failing[slot] = NULL;
    return real(file);
}

size_t fread(void *buffer, size_t size, size_t count, FILE *file)
{
    size_t (*real)(void *, size_t, size_t, FILE *) =
        (size_t (*)(void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fread");
    const int slot = SlotOf(file);
    if (slot < 0 || size == 0)
        return real(buffer, size, count, file);
    const off_t from = (off_t)strtoll(getenv("PCXFILTER_FAIL_FROM") ? getenv("PCXFILTER_FAIL_FROM") : "0", NULL, 10);
    const off_t at = ftello(file);
    if (at >= 0 && at + (off_t)(size * count) <= from)
        return real(buffer, size, count, file);
    const size_t readable = at >= 0 && at < from ? (size_t)(from - at) / size : 0;
    const size_t got = readable > 0 ? real(buffer, size, readable, file) : 0;
    Erred[slot] = 1;
    errno = EIO;
    return got;
}

int ferror(FILE *file)
{
    int (*real)(FILE *) = (int (*)(FILE *))dlsym(RTLD_NEXT, "ferror");
    const int slot = SlotOf(file);
    return (slot >= 0 && Erred[slot]) || real(file);
}

void clearerr(FILE *file)
{
    void (*real)(FILE *) = (void (*)(FILE *))dlsym(RTLD_NEXT, "clearerr");
    const int slot = SlotOf(file);
    if (slot >= 0)
        Erred[slot] = 0;
    real(file);
}

/* Tells a test that this library is loaded. */
const int pcxfilter_failing_file = 1;
