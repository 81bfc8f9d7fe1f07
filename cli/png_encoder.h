// PNG encoding of one page as its rows arrive: the caller announces the layout, hands over the
// rows top to bottom in PNG's own packing, and finishes. Holds one row and the compressor's
// state, never the page. The bytes depend only on the rows, the layout and the settings: no
// time or text chunks, so every build and platform writes the same file.
#pragma once

#include "piece_pool.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pcxhost {

enum class PngColor { Gray, Palette, Rgb, Rgba };

struct PngRgb {
    uint8_t Red, Green, Blue;
};

struct PngImage {
    uint32_t Width, Height;     // both at least 1
    PngColor Color;
    int BitDepth;               // Gray: 1, 4 or 8; Palette: 1, 4 or 8; Rgb, Rgba: 8
    const PngRgb* Palette;      // Palette: PaletteEntries entries (1..256), read during BeginPng
    int PaletteEntries;
    uint32_t PixelsPerMetreX;   // the pHYs chunk's resolution; both 0: no pHYs chunk
    uint32_t PixelsPerMetreY;
};

// Compression settings. Level 0 is the default (a size within a few percent of other
// converters' defaults at several times their speed); Fastest and Best are the two ends.
enum class PngLevel { Default = 0, Fastest, Best };

struct PngSettings {
    PngLevel Level;
    // Pieces of one page compressed at once (at most 8); 0 or 1: one at a time, on the
    // caller's thread. The bytes do not depend on it.
    int Threads;
    // Raw row bytes compressed as one piece; 0: the encoder's own (256 KiB). The bytes
    // written depend on it, so only tests, which want many pieces of a small page, set it.
    size_t GroupBytes;
    // Where the pieces are compressed when Threads > 1 (the run's pool, and the page's place
    // in its queue); no pool: threads of the encoder's own. While every thread of the pool is
    // busy and none may start, an encoder keeps one piece waiting, its newest, for whichever
    // thread frees up first, and its caller compresses the others.
    PieceShare Share;
};

struct PngEncoder;              // opaque; one per page being written

// Starts a PNG on out (which stays the caller's and is not closed). Null with a reason in
// error when the layout is not one PNG has.
PngEncoder* BeginPng(std::FILE* out, const PngImage& image, const PngSettings& settings,
                     std::string* error);
// The next row: ceil(Width x bits per pixel / 8) bytes in PNG packing (most significant bits
// first; 1-bit gray: 1 is white). False with a reason once writing failed; later rows are
// ignored.
bool WritePngRow(PngEncoder* encoder, const uint8_t* row, std::string* error);
// Writes what remains and releases the encoder, whether or not every row came (missing rows
// are written as zeros). False with a reason when anything failed.
bool FinishPng(PngEncoder* encoder, std::string* error);
// Releases the encoder without finishing the file (the caller discards it).
void AbandonPng(PngEncoder* encoder);

} // namespace pcxhost
