/* native_decode.c: the native side of the package's speed comparison. Decodes every page of
   each file from memory through pcxread, as the package does in WebAssembly: one reader opened,
   every page decoded row by row in the asked form into a buffer of the whole picture, one kept
   from page to page (grown when a page needs more), as the package's decode(form, { into }).
   Prints one line per file and form: the median milliseconds of the rounds.
   Usage: native_decode ROUNDS FORM FILE...   (FORM: native or rgba8) */
#include "pcxread/pcxread.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct Picture {
    uint8_t *data;
    size_t rowBytes;
} Picture;

static int TakeRow(void *user, uint32_t y, const uint8_t *row, size_t bytes)
{
    Picture *picture = (Picture *)user;
    memcpy(picture->data + (size_t)y * picture->rowBytes, row, bytes);
    return 0;
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int Compare(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

/* Opens and decodes every page once into *buffer (of *capacity bytes, grown as a page needs);
   the milliseconds, or a negative number on failure. */
static double DecodeOnce(const uint8_t *file, size_t size, pcxread_form form, uint8_t **buffer,
                         size_t *capacity)
{
    const double start = Now();
    pcxread *reader = NULL;
    if (pcxread_open_memory(file, size, NULL, &reader) != PCXREAD_OK)
        return -1;
    const uint32_t pages = pcxread_page_count(reader);
    pcxread_page_info *info = malloc(sizeof *info);
    for (uint32_t page = 0; page < pages && info != NULL; ++page) {
        pcxread_init_page_info(info);
        if (pcxread_get_page_info(reader, page, info) != PCXREAD_OK ||
            pcxread_check_page(reader, page) != PCXREAD_OK)
            goto fail;
        Picture picture = {NULL, pcxread_row_bytes(info, form)};
        if (*capacity < info->height * picture.rowBytes) {
            free(*buffer);
            *capacity = info->height * picture.rowBytes;
            *buffer = malloc(*capacity);
            if (*buffer == NULL) {
                *capacity = 0;
                goto fail;
            }
        }
        picture.data = *buffer;
        if (pcxread_decode_rows(reader, page, form, TakeRow, &picture, NULL) != PCXREAD_OK)
            goto fail;
    }
    free(info);
    pcxread_close(reader);
    return Now() - start;
fail:
    free(info);
    pcxread_close(reader);
    return -1;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s ROUNDS native|rgba8 FILE...\n", argv[0]);
        return 2;
    }
    const int rounds = atoi(argv[1]);
    const pcxread_form form = strcmp(argv[2], "native") == 0 ? PCXREAD_FORM_NATIVE : PCXREAD_FORM_RGBA8;
    if (rounds < 1 || rounds > 1000)
        return 2;
    for (int i = 3; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL || fseek(f, 0, SEEK_END) != 0) {
            fprintf(stderr, "%s: cannot be read\n", argv[i]);
            return 1;
        }
        const long size = ftell(f);
        uint8_t *file = malloc((size_t)size);
        rewind(f);
        if (file == NULL || fread(file, 1, (size_t)size, f) != (size_t)size) {
            fprintf(stderr, "%s: cannot be read\n", argv[i]);
            return 1;
        }
        fclose(f);
        double times[1000];
        uint8_t *buffer = NULL;
        size_t capacity = 0;
        for (int round = 0; round < rounds; ++round) {
            times[round] = DecodeOnce(file, (size_t)size, form, &buffer, &capacity);
            if (times[round] < 0) {
                fprintf(stderr, "%s: cannot be decoded\n", argv[i]);
                return 1;
            }
        }
        qsort(times, (size_t)rounds, sizeof times[0], Compare);
        printf("%s %s %.2f\n", argv[i], argv[2], times[rounds / 2]);
        free(buffer);
        free(file);
    }
    return 0;
}
