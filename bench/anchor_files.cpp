// The anchor files' contents: fixed-seed pixels through the fixture writers' run-length encoder,
// so every build makes the same bytes.
#include "anchor_files.h"

namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
    uint64_t State;
};

uint64_t NextRandom(Random& random)
{
    uint64_t z = (random.State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint8_t ClampByte(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// Whether pixel (x, y) is ink in a line of "text": 6 x 9 cells of pseudo-glyphs, each glyph a
// hash of its cell, blank cells between words.
bool TextInk(int x, int y, int cellWidth, int cellHeight, uint64_t seed)
{
    const int column = x / cellWidth, row = y / cellHeight;
    const int cx = x % cellWidth * 6 / cellWidth, cy = y % cellHeight * 9 / cellHeight;
    if (cx >= 5 || cy >= 7)
        return false;                                   // the gap between glyphs and lines
    Random cell{seed ^ (uint64_t(row) << 32) ^ uint64_t(column)};
    const uint64_t glyph = NextRandom(cell);
    if (glyph % 7 == 0)
        return false;                                   // a space between words
    return (glyph >> (8 + cy * 5 + cx)) & 1;
}

// An ordered 4 x 4 dither threshold, 0..15.
int Bayer4(int x, int y)
{
    static const int Matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return Matrix[y & 3][x & 3];
}

// A smooth "photo" brightness in 0..255 at (x, y) of a w x h picture.
int PhotoLevel(int x, int y, int w, int h)
{
    const int dx = x - w / 3, dy = y - h / 2;
    const int64_t distance = int64_t(dx) * dx + int64_t(dy) * dy;
    const int radial = 255 - int(distance * 255 / (int64_t(w) * w / 2 + 1));
    return (radial + x * 128 / w + y * 64 / h) / 2 + 32;
}

// 24-bit photo: smooth colour fields with noise, so that most runs are one or two bytes.
Bytes Photo24()
{
    const int w = 6000, h = 4000;
    PcxFields fields{.Xmax = int16_t(w - 1), .Ymax = int16_t(h - 1), .NPlanes = 3};
    Random random{1};
    std::vector<Bytes> lines;
    lines.reserve(h);
    for (int y = 0; y < h; ++y) {
        Bytes line(size_t(PlaneBytes(fields)) * 3, 0);
        for (int x = 0; x < w; ++x) {
            const uint64_t noise = NextRandom(random);
            const int base = PhotoLevel(x, y, w, h);
            const int r = base + x * 60 / w + int(noise & 3) - 1;
            const int g = base - y * 50 / h + int((noise >> 2) & 3) - 1;
            const int b = 255 - base + int((noise >> 4) & 7) - 3;
            line[x] = ClampByte(r);
            line[PlaneBytes(fields) + x] = ClampByte(g);
            line[2 * PlaneBytes(fields) + x] = ClampByte(b);
        }
        lines.push_back(std::move(line));
    }
    return PcxFile(fields, lines);
}

// 8-bit mixed drawing with the trailing palette: a gradient band, flat shapes, lines of text and
// a dithered photo, one quarter each.
Bytes Mixed8()
{
    const int w = 6000, h = 4000;
    PcxFields fields{.Xmax = int16_t(w - 1), .Ymax = int16_t(h - 1)};
    Palette256 palette{};
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = uint8_t(i);
        palette[i * 3 + 1] = uint8_t(i * 7);
        palette[i * 3 + 2] = uint8_t(255 - i);
    }
    Random random{2};
    std::vector<Bytes> lines;
    lines.reserve(h);
    for (int y = 0; y < h; ++y) {
        Bytes line(size_t(PlaneBytes(fields)), 0);
        for (int x = 0; x < w; ++x) {
            uint8_t value;
            if (y < h / 4) {
                value = uint8_t(x * 256 / w);                               // gradient
            } else if (y < h / 2) {
                const int sx = x / 400, sy = (y - h / 4) / 250;             // flat shapes
                value = ((x - sx * 400 - 200) * (x - sx * 400 - 200) +
                         (y - h / 4 - sy * 250 - 125) * (y - h / 4 - sy * 250 - 125) < 10000)
                            ? uint8_t(16 + sx * 8 + sy) : uint8_t(200);
            } else if (y < 3 * h / 4) {
                value = TextInk(x, y, 12, 18, 3) ? 0 : 255;                 // text
            } else {
                const int level = PhotoLevel(x, y, w, h) + int(NextRandom(random) & 15);
                value = uint8_t(ClampByte(level) / 16 * 16 + (Bayer4(x, y) < level % 16 ? 1 : 0));
            }
            line[x] = value;
        }
        lines.push_back(std::move(line));
    }
    return PcxFile(fields, lines, palette);
}

// One bit per pixel packed from the most significant bit; ink is 0 (black on white paper).
void SetInk(Bytes& line, int x) { line[x / 8] &= uint8_t(~(0x80 >> (x % 8))); }

// A4 at 600 dpi, 1 bit: text, a ruled table and a halftoned picture.
Bytes A4Page()
{
    const int w = 4960, h = 7016;
    PcxFields fields{.BitsPerPlane = 1, .Xmax = int16_t(w - 1), .Ymax = int16_t(h - 1),
                     .HDpi = 600, .VDpi = 600};
    fields.Colormap[3] = fields.Colormap[4] = fields.Colormap[5] = 255;
    std::vector<Bytes> lines;
    lines.reserve(h);
    for (int y = 0; y < h; ++y) {
        Bytes line(size_t(PlaneBytes(fields)), 0xFF);
        for (int x = 0; x < w; ++x) {
            bool ink = false;
            if (x < 400 || x >= w - 400 || y < 400 || y >= h - 400) {
                ink = false;                                                // margins
            } else if (y < 3000) {
                ink = TextInk(x, y, 30, 50, 4);
            } else if (y < 4800) {
                ink = (x - 400) % 520 < 4 || (y - 3000) % 120 < 4 ||        // ruled table
                      ((y - 3000) % 120 > 30 && (y - 3000) % 120 < 90 && (x - 400) % 520 > 40 &&
                       (x - 400) % 520 < 300 && TextInk(x, y, 30, 50, 5));
            } else {
                const int level = PhotoLevel(x, y, w, h) / 16;              // halftone
                ink = Bayer4(x, y) >= level;
            }
            if (ink)
                SetInk(line, x);
        }
        lines.push_back(std::move(line));
    }
    return PcxFile(fields, lines);
}

// EGA, 4 planes of 1 bit: flat shapes, a checker band and a dithered photo.
Bytes Ega4()
{
    const int w = 4000, h = 3000;
    PcxFields fields{.BitsPerPlane = 1, .Xmax = int16_t(w - 1), .Ymax = int16_t(h - 1),
                     .NPlanes = 4};
    for (int i = 0; i < 16; ++i) {
        fields.Colormap[i * 3] = uint8_t((i & 4 ? 170 : 0) + (i & 8 ? 85 : 0));
        fields.Colormap[i * 3 + 1] = uint8_t((i & 2 ? 170 : 0) + (i & 8 ? 85 : 0));
        fields.Colormap[i * 3 + 2] = uint8_t((i & 1 ? 170 : 0) + (i & 8 ? 85 : 0));
    }
    const int planeBytes = PlaneBytes(fields);
    std::vector<Bytes> lines;
    lines.reserve(h);
    std::vector<uint32_t> pixels(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t value;
            if (y < h / 3) {
                const int sx = x / 500, sy = y / 200;
                value = (x % 500 < 350 && y % 200 < 150) ? uint32_t((sx + sy) % 15 + 1) : 0;
            } else if (y < 2 * h / 3) {
                value = ((x / 8 + y / 8) & 1) ? 15 : uint32_t(1 + (x / 800));
            } else {
                const int level = PhotoLevel(x, y, w, h) * 15 / 255;
                value = uint32_t(level / 4 * 4 + (Bayer4(x, y) * 4 / 16 < level % 4 ? 1 : 0)) & 15;
            }
            pixels[x] = value;
        }
        lines.push_back(PlanarLine(pixels, 1, 4, planeBytes));
    }
    return PcxFile(fields, lines);
}

// 24-bit random bytes: nothing repeats, and the quarter of bytes at 0xC0 or above must be
// stored as runs of one.
Bytes Random24()
{
    const int w = 6000, h = 4000;
    PcxFields fields{.Xmax = int16_t(w - 1), .Ymax = int16_t(h - 1), .NPlanes = 3};
    Random random{5};
    std::vector<Bytes> lines;
    lines.reserve(h);
    for (int y = 0; y < h; ++y) {
        Bytes line(size_t(PlaneBytes(fields)) * 3);
        for (size_t i = 0; i < line.size(); i += 8) {
            uint64_t bits = NextRandom(random);
            for (size_t k = i; k < i + 8 && k < line.size(); ++k, bits >>= 8)
                line[k] = uint8_t(bits);
        }
        lines.push_back(std::move(line));
    }
    return PcxFile(fields, lines);
}

// 20 fax pages, 1728 x 2200 at 200 dpi, 1 bit: letter text with blank stretches.
Bytes Fax20()
{
    const int w = 1728, h = 2200;
    std::vector<Bytes> pages;
    for (int page = 0; page < 20; ++page) {
        PcxFields fields{.BitsPerPlane = 1, .Xmax = int16_t(w - 1), .Ymax = int16_t(h - 1),
                         .HDpi = 200, .VDpi = 200};
        fields.Colormap[3] = fields.Colormap[4] = fields.Colormap[5] = 255;
        Random layout{uint64_t(100 + page)};
        const int textEnd = 900 + int(NextRandom(layout) % 1100);
        std::vector<Bytes> lines;
        lines.reserve(h);
        for (int y = 0; y < h; ++y) {
            Bytes line(size_t(PlaneBytes(fields)), 0xFF);
            const bool header = y >= 80 && y < 200;
            const bool body = y >= 300 && y < textEnd;
            if (header || body) {
                for (int x = 120; x < w - 120; ++x) {
                    if (TextInk(x, y, header ? 24 : 12, header ? 36 : 20, uint64_t(page) * 31 + 7))
                        SetInk(line, x);
                }
            }
            lines.push_back(std::move(line));
        }
        pages.push_back(PcxFile(fields, lines));
    }
    return DcxFile(pages);
}

} // namespace

const AnchorFile AnchorFiles[6] = {
    {"photo-24.pcx", "6000x4000 photo, 24-bit (3 planes of 8 bits)", Photo24},
    {"mixed-8.pcx", "6000x4000 mixed, 8-bit + trailing palette", Mixed8},
    {"a4-600dpi-1.pcx", "4960x7016 A4 page at 600 dpi, 1-bit", A4Page},
    {"ega-4x1.pcx", "4000x3000 EGA, 4 planes of 1 bit", Ega4},
    {"random-24.pcx", "6000x4000 random bytes, 24-bit", Random24},
    {"fax-20.dcx", "DCX of 20 fax pages 1728x2200, 1-bit", Fax20},
};

