/* pcxread_to_ppm.c: every page of a PCX, DCX or Ami Pro Snapshot file as RGB into one PPM
   stream, through the public library. Usage: pcxread_to_ppm FILE OUT.ppm */
#include "pcxread/pcxread.h"

#include <stdio.h>

static int WriteRow(void *out, uint32_t y, const uint8_t *row, size_t bytes)
{
    (void)y;
    return fwrite(row, 1, bytes, out) != bytes;     /* nonzero stops the decode */
}

int main(int argc, char **argv)
{
    pcxread *reader = NULL;
    pcxread_page_info info;
    pcxread_init_page_info(&info);
    uint32_t page;
    FILE *out = NULL;
    pcxread_status status = argc != 3 ? PCXREAD_ERR_ARGUMENT
                                      : pcxread_open_path(argv[1], NULL, &reader);
    if (status == PCXREAD_OK && (out = fopen(argv[2], "wb")) == NULL)
        status = PCXREAD_ERR_IO;
    for (page = 0; status == PCXREAD_OK && page < pcxread_page_count(reader); ++page)
        if ((status = pcxread_get_page_info(reader, page, &info)) == PCXREAD_OK) {
            fprintf(out, "P6\n%lu %lu\n255\n", (unsigned long)info.width,
                    (unsigned long)info.height);
            status = pcxread_decode_rows(reader, page, PCXREAD_FORM_RGB8, WriteRow, out, NULL);
        }
    if (status != PCXREAD_OK)
        fprintf(stderr, "pcxread_to_ppm: %s: %s\n", argc == 3 ? argv[1] : "usage: FILE OUT.ppm",
                reader != NULL && *pcxread_message(reader) ? pcxread_message(reader)
                                                           : pcxread_strerror(status));
    pcxread_close(reader);
    return (out != NULL && fclose(out) != 0) || status != PCXREAD_OK;
}
