// The trace of a session: one text line per call the module makes into the host (So routines
// with their arguments and the host's break answers, HostStream operations with their results),
// and, marked with "> ", the host's calls into the module, so a reader sees what caused what;
// a call that calls back gets "<" and its status when it returns. Lines carry no addresses,
// so two runs over one file give the same text. The So lines are written by the host's So
// routines (host_routines.h) alone, with the functions below, which tests use for the lines
// they expect.
//
//   > VwStreamSection
//   SoSectionKind(SectionBitmap, 0, 0)
//   SoBitmapHeader(StructSize 52, ImageFlags ImageMono, ImageWidth 8, ImageHeight 2, ...)
//   < VwStreamSection = 0
//   > VwStreamRead
//   HostQuery(QueryUse32Bit, 0) = 0
//   HostTell64() = 0, position 0
//   HostRead(2048) = 0, got 130
//   SoScanLine(row 1: 1 byte: ff)
//   SoBreak(BreakLine, 0) = 0
//
// A scan line the host did not read (after SoAbort, or past the lines the header announced)
// shows as "SoScanLine(row 4: not read)"; BitmapHeader fields meant to be zero are shown only
// when they are not; a So call whose User2 is not the value the host gave ends in
// " [User2 is not the host's]".
#pragma once

#include "pcxfilter/pcxfilter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pcxhost {

// Where trace lines go. Write receives one line without its newline.
struct TraceSink {
    void (*Write)(void* context, const std::string& line);
    void* Context;
};

TraceSink FileTraceSink(std::FILE* file);                   // one line per fputs, with '\n'
TraceSink VectorTraceSink(std::vector<std::string>* lines); // appends

// A stream that forwards every operation to Inner and writes one line for it.
struct TracingStream {
    HostStream Ops;         // first
    HostStream* Inner;
    TraceSink Sink;
};

void InitTracingStream(HostStream* inner, TraceSink sink, TracingStream* stream);

// Names of the values the module passes, or the number when it is none of them.
std::string BreakKindName(uint16_t kind);
std::string ImageFlagsName(uint32_t flags);
std::string SectionKindName(uint32_t kind);

// The line of each So call. A scan line shows its first 16 bytes in hex.
std::string SectionKindTrace(uint32_t kind, uint32_t zero1, uint32_t zero2);
std::string BitmapHeaderTrace(const BitmapHeader& header);
std::string PaletteBeginTrace();
std::string PaletteEntryTrace(uint8_t red, uint8_t green, uint8_t blue);
std::string PaletteEndTrace();
std::string AbortTrace(uint16_t one);
std::string ScanLineTrace(uint32_t row, const uint8_t* line, size_t bytes);
std::string UnreadScanLineTrace(uint32_t row);
std::string BreakTrace(uint16_t kind, uint32_t zero, uint16_t answer);

// "SavedPosition 132, Row 1, Section 0, EofFlag 0", for VwGetData and VwSetData.
std::string SaveDataText(const SaveData& data);

} // namespace pcxhost
