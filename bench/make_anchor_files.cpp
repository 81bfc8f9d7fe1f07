// Writes the six anchor files (anchor_files.h) into a directory, for bench/peers and for anyone
// comparing decoders on them. Usage: make_anchor_files <directory>
#include "anchor_files.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    for (const AnchorFile& file : AnchorFiles) {
        const std::string path = std::string(argv[1]) + "/" + file.Name;
        if (!WriteFile(path, file.Make())) {
            std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
