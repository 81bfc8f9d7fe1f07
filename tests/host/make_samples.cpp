// make_samples DIR: writes the fixture-made files of samples/ (see samples/README.md): small
// pictures a person recognises (rings, bars, gradients), one per layout the demo shows.
// The files are committed; this program is how they were made and how to remake them.
#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<uint32_t>>;

// Pixel values from a function of (x, y).
template <typename Fn>
Rows Draw(int width, int height, Fn value)
{
    Rows rows(size_t(height), std::vector<uint32_t>(size_t(width), 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[size_t(y)][size_t(x)] = value(x, y);
    return rows;
}

// Distance from the picture's centre, in units of the smaller half side.
double Radius(int x, int y, int width, int height)
{
    const double dx = (x + 0.5 - width / 2.0) / (height / 2.0);
    const double dy = (y + 0.5 - height / 2.0) / (height / 2.0);
    return std::sqrt(dx * dx + dy * dy);
}

uint32_t Rgb(int red, int green, int blue)    // plane 0 red, plane 1 green, plane 2 blue
{
    return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16;
}

// The sixteen classic display colours, for headers that store a 16-colour palette.
std::array<uint8_t, 48> DisplayColours()
{
    const uint8_t c[48] = {0, 0, 0,       0, 0, 170,     0, 170, 0,     0, 170, 170,
                           170, 0, 0,     170, 0, 170,   170, 85, 0,    170, 170, 170,
                           85, 85, 85,    85, 85, 255,   85, 255, 85,   85, 255, 255,
                           255, 85, 85,   255, 85, 255,  255, 255, 85,  255, 255, 255};
    std::array<uint8_t, 48> out{};
    for (int i = 0; i < 48; ++i)
        out[size_t(i)] = c[i];
    return out;
}

// A warm ramp for 8-bit pictures: black through red and orange to pale yellow.
Palette256 SunsetPalette()
{
    Palette256 p{};
    for (int i = 0; i < 256; ++i) {
        p[size_t(3 * i)] = uint8_t(std::min(255, i * 2));
        p[size_t(3 * i + 1)] = uint8_t(std::clamp((i - 64) * 255 / 191, 0, 255));
        p[size_t(3 * i + 2)] = uint8_t(std::clamp((i - 170) * 3, 0, 255));
    }
    return p;
}

// One-bit: a white ring and a white diagonal band on black (1 is white).
Rows MonoRings(int width, int height)
{
    return Draw(width, height, [&](int x, int y) {
        const double r = Radius(x, y, width, height);
        const bool ring = r > 0.55 && r < 0.8;
        const bool band = std::abs((x - y) % 24) < 3;
        return uint32_t(ring || (band && r > 0.9));
    });
}

// Sixteen vertical colour bars, with a black ring through them.
Rows ColourBars(int width, int height)
{
    return Draw(width, height, [&](int x, int y) {
        const double r = Radius(x, y, width, height);
        if (r > 0.6 && r < 0.7)
            return 0u;
        return uint32_t(x * 16 / width);
    });
}

// 8-bit indices: a diagonal ramp with a bright disc.
Rows Sunset(int width, int height)
{
    return Draw(width, height, [&](int x, int y) {
        if (Radius(x, y, width, height) < 0.35)
            return 250u;
        return uint32_t((x + y) * 200 / (width + height));
    });
}

// 24-bit: red across, green down, blue in a disc.
Rows RgbField(int width, int height)
{
    return Draw(width, height, [&](int x, int y) {
        const int blue = Radius(x, y, width, height) < 0.5 ? 255 : 40;
        return Rgb(x * 255 / (width - 1), y * 255 / (height - 1), blue);
    });
}

// 8-bit gray: a horizontal ramp with a dark ring.
Rows GrayRamp(int width, int height)
{
    return Draw(width, height, [&](int x, int y) {
        const double r = Radius(x, y, width, height);
        if (r > 0.5 && r < 0.62)
            return 16u;
        return uint32_t(x * 255 / (width - 1));
    });
}

// Where colour (red, green, blue), each level 0 to 5, lies in the module's fixed 256 colours:
// the cube from entry 28, blue outermost and red innermost, without its 8 corners.
uint32_t CubeIndex(int red, int green, int blue)
{
    uint32_t index = 28;
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) {
                const bool corner = (r == 0 || r == 5) && (g == 0 || g == 5) && (b == 0 || b == 5);
                if (corner)
                    continue;
                if (r == red && g == green && b == blue)
                    return index;
                ++index;
            }
    return 0;
}

// 8-bit Ami Pro Snapshot indices into the module's fixed 256 colours: a 6 x 6 grid of the
// colour cube (red across, green down), the gray ramp (entries 10 to 27) in a disc.
Rows CubeGrid(int width, int height)
{
    return Draw(width, height, [&](int x, int y) {
        const double r = Radius(x, y, width, height);
        if (r < 0.45)
            return uint32_t(10 + int(r / 0.45 * 17.99));
        return CubeIndex(x * 6 / width, y * 6 / height, 2);
    });
}

// 4 planes of 1 bit, Ami Pro Snapshot: a checkerboard of the built-in sixteen colours.
Rows ColourChecks(int width, int height)
{
    return Draw(width, height, [&](int x, int y) { return uint32_t((x / 12 + (y / 12) * 5) % 16); });
}

struct Sample {
    const char* Name;
    Bytes Contents;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    PcxFields mono{.BitsPerPlane = 1, .Xmax = 96, .Ymax = 63};          // 97 x 64
    PcxFields sixteen{.BitsPerPlane = 1, .Xmax = 111, .Ymax = 63, .Colormap = DisplayColours(),
                      .NPlanes = 4};                                   // 112 x 64
    PcxFields eight{.Xmax = 127, .Ymax = 79};                           // 128 x 80
    PcxFields rgb{.Xmax = 99, .Ymax = 74, .NPlanes = 3};                // 100 x 75
    PcxFields version3{.Version = 3, .BitsPerPlane = 4, .Xmax = 95, .Ymax = 47};  // 96 x 48
    PcxFields gray{.Xmax = 95, .Ymax = 63, .PaletteInfo = 2};           // 96 x 64
    AmiFields ami8{.Width = 104, .Height = 64};
    AmiFields ami4x1{.Width = 99, .Height = 60, .BitsPerPlane = 1, .NPlanes = 4};

    const Bytes monoFile = PcxFromPixels(mono, MonoRings(97, 64));
    const Bytes sixteenFile = PcxFromPixels(sixteen, ColourBars(112, 64));
    const Bytes eightFile = PcxFromPixels(eight, Sunset(128, 80), SunsetPalette());
    std::vector<Bytes> amiLines;
    for (const auto& row : CubeGrid(104, 64))
        amiLines.push_back(PlanarLine(ami8, row));
    std::vector<Bytes> ami4Lines;
    for (const auto& row : ColourChecks(99, 60))
        ami4Lines.push_back(PlanarLine(ami4x1, row));

    const Sample samples[] = {
        {"mono-rings.pcx", monoFile},
        {"bars-16.pcx", sixteenFile},
        {"sunset-256.pcx", eightFile},
        {"rgb-field.pcx", PcxFromPixels(rgb, RgbField(100, 75))},
        {"bars-v3.pcx", PcxFromPixels(version3, ColourBars(96, 48))},
        {"gray-ramp.pcx", PcxFromPixels(gray, GrayRamp(96, 64))},
        {"three-pages.dcx", DcxFile({monoFile, sixteenFile, eightFile})},
        {"cube-256.ami", AmiFile(ami8, amiLines)},
        {"checks-16.ami", AmiFile(ami4x1, ami4Lines)},
    };
    for (const Sample& sample : samples) {
        const std::string path = dir + "/" + sample.Name;
        if (!WriteFile(path, sample.Contents)) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
