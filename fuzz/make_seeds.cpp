// make_seeds SAMPLES_DIR OUT_DIR: the seed corpora of the three targets, made at build time
// rather than committed, from the samples and from fixture-made files of every layout the
// module converts (OUT_DIR/made): OUT_DIR/session (control bytes and scripts in front of each
// file), OUT_DIR/header (one input per format and layout family) and OUT_DIR/convert (the
// files, whole and cut short) and OUT_DIR/pcxread (control bytes in front of each file).
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

bool Write(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
    return WriteFile((dir / name).string(), bytes);
}

uint8_t FileIdChoice(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".dcx" ? 1 : ext == ".ami" ? 2 : 0;
}

// The session target's control bytes (see session_fuzz.cpp), then the script and the file.
struct SessionSeed {
    const char* Name;
    uint8_t BufferOption, Flags, MaxReadBytes, FailReadAt, FailSeekAt, FailTellAt, FailAllocAt;
    uint32_t AnswerBits;
    Bytes Script;
};
const SessionSeed SessionSeeds[] = {
    {"plain", 0, 0, 0, 0, 0, 0, 0, 0, {}},
    {"tiny-buffer-short-reads-32bit", 2, 1, 7, 0, 0, 0, 0, 0, {}},
    {"rgba", 0, 16, 0, 0, 0, 0, 0, 0, {}},
    // section, read (stop at every break), save, read on, restore, read, end
    {"save-restore", 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, {0, 1, 3, 1, 1, 4, 1, 7, 7}},
    {"altered-record", 3, 0, 0, 0, 0, 0, 0, 0x55555555, {0, 1, 3, 0x25, 0x02, 4, 1, 1, 7}},
    {"host-moved", 0, 0, 0, 0, 0, 0, 0, 0xF0F0F0F0, {0, 1, 0x16, 9, 1, 1, 7}},
    {"read-fails", 0, 0, 0, 2, 0, 0, 0, 0, {}},
    {"seek-fails", 0, 8, 0, 0, 3, 0, 0, 0, {}},
    {"tell-fails", 0, 0, 0, 0, 0, 2, 0, 0, {}},
    {"allocation-fails", 0, 0, 0, 0, 0, 0, 4, 0, {}},
};

Bytes SessionInput(const SessionSeed& seed, uint8_t fileIdChoice, const Bytes& file)
{
    Bytes in = {fileIdChoice, seed.BufferOption, seed.Flags, seed.MaxReadBytes, seed.FailReadAt,
                seed.FailSeekAt, seed.FailTellAt, seed.FailAllocAt};
    AppendDword(in, seed.AnswerBits);
    AppendWord(in, 0);
    in.push_back(uint8_t(seed.Script.size()));
    return Concat({in, seed.Script, file});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SAMPLES_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path samples = argv[1];
    const fs::path out = argv[2];
    for (const char* target : {"session", "header", "convert", "pcxread"}) {
        fs::remove_all(out / target);
        fs::create_directories(out / target);
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(samples)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".pcx" || ext == ".dcx" || ext == ".ami")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    bool ok = !files.empty();
    // Fixture-made files of every layout the module converts, beside the samples.
    const fs::path made = out / "made";
    fs::remove_all(made);
    fs::create_directories(made);
    std::vector<Bytes> pages;
    for (const auto& [bits, planes] : std::vector<std::pair<uint8_t, uint8_t>>{
             {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 1}, {3, 2},
             {4, 1}, {4, 2}, {4, 4}, {6, 4}, {7, 1}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {16, 1}}) {
        const PcxFields fields{.BitsPerPlane = bits, .Xmax = 8, .Ymax = 2, .NPlanes = planes};
        std::vector<std::vector<uint32_t>> rows(3);
        for (size_t y = 0; y < rows.size(); ++y)
            for (uint32_t x = 0; x < 9; ++x)
                rows[y].push_back(x * 2654435761u + uint32_t(y));
        const Bytes pcx = PcxFromPixels(fields, rows, bits * planes == 8 ? std::optional(DistinctPalette256())
                                                                        : std::nullopt);
        const std::string name = "b" + std::to_string(bits) + "p" + std::to_string(planes);
        ok &= Write(made, name + ".pcx", pcx);
        pages.push_back(pcx);
        AmiFields ami{.Width = 9, .Height = 3, .BitsPerPlane = bits, .NPlanes = planes};
        std::vector<Bytes> amiLines;
        for (const auto& row : rows)
            amiLines.push_back(PlanarLine(ami, row));
        ok &= Write(made, name + ".ami", AmiFile(ami, amiLines));
    }
    ok &= Write(made, "all-layouts.dcx", DcxFile(pages));
    for (const fs::directory_entry& entry : fs::directory_iterator(made))
        files.push_back(entry.path());
    for (const fs::path& path : files) {
        const Bytes file = ReadFileBytes(path);
        const std::string stem = path.filename().string();
        for (const SessionSeed& seed : SessionSeeds)
            ok &= Write(out / "session", stem + "-" + seed.Name,
                        SessionInput(seed, FileIdChoice(path), file));
        ok &= Write(out / "convert", stem, file);
        // pcxread_fuzz: form, flags, stride, page, buffer KiB, mode, stop row, limits; flags 8
        // validates the file first.
        const Bytes pcxreadControls[] = {{0, 0, 0, 0, 0, 0, 0, 0}, {2, 1, 3, 1, 1, 1, 0, 0},
                                         {4, 0, 0, 0, 2, 3, 2, 0}, {1, 0, 5, 2, 0, 0, 0, 3},
                                         {3, 8, 0, 1, 0, 3, 0, 0}};
        for (size_t c = 0; c < std::size(pcxreadControls); ++c)
            ok &= Write(out / "pcxread", stem + "-" + std::to_string(c),
                        Concat({pcxreadControls[c], file}));
        ok &= Write(out / "convert", stem + "-cut", Bytes(file.begin(), file.begin() + long(file.size() / 2)));
    }
    // The header target: format, buffer option, then field choices; every bits choice and
    // plane count for each format, with a few line bytes behind.
    int madeHeaders = 0;
    for (uint8_t format = 0; format < 3; ++format)
        for (uint8_t bits = 0; bits < 12; ++bits)
            for (uint8_t planes = 0; planes < 5; ++planes) {
                Bytes in = format == 1 ? Bytes{format, 0, 2, 0x30, bits, planes, 3, 7, 3}
                                       : Bytes{format, 0, 0x40, bits, planes, 0, 9, 0, 2};
                for (int i = 0; i < 64; ++i)
                    in.push_back(uint8_t(i * 37 + bits));
                ok &= Write(out / "header", "f" + std::to_string(format) + "-b" +
                                                std::to_string(bits) + "-p" + std::to_string(planes), in);
                ++madeHeaders;
            }
    if (!ok) {
        std::fprintf(stderr, "make_seeds: could not write every seed into %s\n", out.string().c_str());
        return 1;
    }
    std::printf("seeds: %zu files, %d header inputs\n", files.size(), madeHeaders);
    return 0;
}
