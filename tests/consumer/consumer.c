/* A program that knows pcxfilter only as installed: it includes pcxread.h, links libpcxread,
   and lets the library find the module. Prints, for each file, its page count and for each page
   its size and a checksum of its RGB8 pixels, so that two builds of it can be compared. */
#include <pcxread/pcxread.h>

#include <stdio.h>
#include <stdlib.h>

/* FNV-1a over the rows, in order. */
static int AddRow(void *user, uint32_t y, const uint8_t *row, size_t bytes)
{
    uint32_t *hash = user;
    size_t i;
    (void)y;
    for (i = 0; i < bytes; ++i)
        *hash = (*hash ^ row[i]) * 16777619u;
    return 0;
}

int main(int argc, char **argv)
{
    int failed = 0;
    int i;
    printf("pcxread %s\n", pcxread_version());
    for (i = 1; i < argc; ++i) {
        pcxread *reader = NULL;
        pcxread_status status = pcxread_open_path(argv[i], NULL, &reader);
        uint32_t page, pages;
        if (status != PCXREAD_OK) {
            printf("%s: %s\n", argv[i], pcxread_strerror(status));
            failed = 1;
            continue;
        }
        pages = pcxread_page_count(reader);
        printf("%s: %u page(s)\n", argv[i], (unsigned)pages);
        for (page = 0; page < pages; ++page) {
            pcxread_page_info info;
            pcxread_init_page_info(&info);
            uint32_t hash = 2166136261u;
            status = pcxread_get_page_info(reader, page, &info);
            if (status == PCXREAD_OK)
                status = pcxread_decode_rows(reader, page, PCXREAD_FORM_RGB8, AddRow, &hash, NULL);
            if (status != PCXREAD_OK) {
                printf("%s: page %u: %s\n", argv[i], (unsigned)page + 1, pcxread_message(reader));
                failed = 1;
                continue;
            }
            printf("%s: page %u: %ux%u rgb %08x\n", argv[i], (unsigned)page + 1,
                   (unsigned)info.width, (unsigned)info.height, (unsigned)hash);
        }
        pcxread_close(reader);
    }
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
