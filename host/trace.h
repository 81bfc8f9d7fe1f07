// The trace of a session: one text line per call the module makes into the host (So routines
// with their arguments and the host's break answers, HostStream operations with their results),
// and, marked with "> ", the host's calls into the module, so a reader sees what caused what;
// a call that calls back gets "<" and its status when it returns. Lines carry no addresses,
// so two runs over one file give the same text.
//
//   > VwStreamSection
//   SoSectionKind(SectionBitmap, 0, 0)
//   SoBitmapHeader(StructSize 52, ImageFlags ImageMono, ImageWidth 8, ImageHeight 2, ...)
//   HostQuery(QueryUse32Bit, 0) = 0
//   HostTell64() = 0, position 0
//   HostRead(2048) = 0, got 130
//   SoScanLine(row 1: 1 byte: ff)
//   SoBreak(BreakLine, 0) = 0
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

// The SoScanLine and SoBitmapHeader lines, shared with tests that build expected traces.
// A scan line shows its first 16 announced bytes in hex.
std::string ScanLineTrace(uint32_t row, const uint8_t* line, size_t bytes);
std::string BitmapHeaderTrace(const BitmapHeader& header);

} // namespace pcxhost
