// One decoder, one file, in this process: the file is read into memory once, decoded once to
// warm up, then decoded again the given number of times; each decode's seconds go to stdout,
// one a line. The decoders: this module through the benchmark host, with the prefetching
// MemoryStream (pcxfilter) or the plain stream (pcxfilter-plain), and the independent PCX
// decoders of FreeImage, SDL2_image and GraphicsMagick. bench/peers runs it, round after round.
// Usage: peer_harness <pcxfilter|pcxfilter-plain|freeimage|sdl2image|graphicsmagick> <file>
//        <decodes>
#include "memory_decode.h"

#include "identify.h"

#include <FreeImage.h>
#include <SDL_image.h>
#include <magick/api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each returns false when the decoder cannot read the file.
bool DecodeOurs(const Bytes& file, pcxbench::MemoryHost host)
{
    static pcxhost::LoadedModule module;
    static std::vector<uint8_t> page;   // the host's page, kept from one decode to the next
    if (module.Handle == nullptr) {
        std::string error;
        if (!pcxhost::LoadModule(pcxhost::DefaultModulePath(), module, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
    }
    pcxbench::DecodedFile decoded;
    const uint16_t fileId = pcxhost::IdentifyFormat(file.data(), uint32_t(file.size()));
    return pcxbench::DecodeFromMemory(module.Entries, file.data(), file.size(), fileId, page,
                                      &decoded, host) && decoded.Bytes > 0;
}

bool DecodeOursPrefetching(const Bytes& file)
{
    return DecodeOurs(file, pcxbench::MemoryHost::Prefetching);
}

bool DecodeOursPlain(const Bytes& file) { return DecodeOurs(file, pcxbench::MemoryHost::Plain); }

bool DecodeFreeImage(const Bytes& file)
{
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<uint8_t*>(file.data()), DWORD(file.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PCX, memory, 0);
    FreeImage_CloseMemory(memory);
    if (bitmap == nullptr)
        return false;
    FreeImage_Unload(bitmap);
    return true;
}

bool DecodeSdl2Image(const Bytes& file)
{
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), int(file.size()));
    SDL_Surface* surface = IMG_LoadPCX_RW(rw);
    SDL_RWclose(rw);
    if (surface == nullptr)
        return false;
    SDL_FreeSurface(surface);
    return true;
}

bool DecodeGraphicsMagick(const Bytes& file)
{
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    ImageInfo* info = CloneImageInfo(nullptr);
    std::strcpy(info->magick, file.size() >= 4 && file[0] == 0xB1 ? "DCX" : "PCX");
    Image* image = BlobToImage(info, file.data(), file.size(), &exception);
    DestroyImageInfo(info);
    DestroyExceptionInfo(&exception);
    if (image == nullptr)
        return false;
    DestroyImageList(image);
    return true;
}

struct Decoder {
    const char* Name;
    bool (*Decode)(const Bytes& file);
};
const Decoder Decoders[] = {
    {"pcxfilter", DecodeOursPrefetching},
    {"pcxfilter-plain", DecodeOursPlain},
    {"freeimage", DecodeFreeImage},
    {"sdl2image", DecodeSdl2Image},
    {"graphicsmagick", DecodeGraphicsMagick},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <decoder> <file> <decodes>\n", argv[0]);
        return 2;
    }
    const Decoder* decoder = nullptr;
    for (const Decoder& d : Decoders)
        if (std::strcmp(d.Name, argv[1]) == 0)
            decoder = &d;
    if (decoder == nullptr) {
        std::fprintf(stderr, "%s: no such decoder\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && !in.good()) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
        return 1;
    }
    FreeImage_Initialise(FALSE);
    InitializeMagick(argv[0]);

    const int decodes = std::atoi(argv[3]);
    if (!decoder->Decode(file)) {
        std::printf("unsupported\n");
        return 0;
    }
    for (int i = 0; i < decodes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        decoder->Decode(file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f\n", took.count());
    }
    return 0;
}
