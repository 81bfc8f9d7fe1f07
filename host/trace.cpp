// Trace sinks, the tracing HostStream and the text of trace lines.
#include "trace.h"

#include <cinttypes>

namespace pcxhost {

namespace {

// context is the FILE* that FileTraceSink stored. It is neither flushed nor closed here, so the
// caller keeps ownership and must leave it open for as long as the sink can be written to.
void WriteToFile(void* context, const std::string& line)
{
    std::FILE* file = static_cast<std::FILE*>(context);
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
}

// Stores a copy of the line in the caller's vector, which must outlive every use of the sink.
void AppendToVector(void* context, const std::string& line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// An origin other than these two comes out as its number, so the trace still shows exactly what
// was passed.
std::string OriginName(uint16_t origin)
{
    if (origin == SeekFromStart)
        return "SeekFromStart";
    if (origin == SeekFromEnd)
        return "SeekFromEnd";
    return std::to_string(origin);
}

// The cast works only because Ops is the first member of TracingStream, so a pointer to the table
// is also a pointer to the whole object. It must be given only streams set up by
// InitTracingStream.
TracingStream* AsTracing(HostStream* stream) { return reinterpret_cast<TracingStream*>(stream); }

// Takes the outer stream, not Inner, because the sink is kept in the wrapper.
void Emit(HostStream* stream, const std::string& line)
{
    const TraceSink& sink = AsTracing(stream)->Sink;
    sink.Write(sink.Context, line);
}

// As in the other forwarders, the inner call comes first because its result is part of the line.
// The wrapper must still exist after the inner close, since Emit reads the sink from it.
int32_t TraceClose(HostStream* stream)
{
    HostStream* inner = AsTracing(stream)->Inner;
    // The inner operation gets inner, not stream: it expects its own object behind the pointer,
    // not a TracingStream.
    const int32_t status = inner->Close(inner);
    Emit(stream, "HostClose() = " + std::to_string(status));
    return status;
}

int32_t TraceReserved(HostStream* stream)
{
    HostStream* inner = AsTracing(stream)->Inner;
    const int32_t status = inner->Reserved(inner);
    Emit(stream, "HostReserved() = " + std::to_string(status));
    return status;
}

int32_t TraceOpen(HostStream* stream)
{
    HostStream* inner = AsTracing(stream)->Inner;
    const int32_t status = inner->Open(inner);
    Emit(stream, "HostOpen() = " + std::to_string(status));
    return status;
}

int32_t TraceRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    HostStream* inner = AsTracing(stream)->Inner;
    const int32_t status = inner->Read(inner, dst, count, got);
    // count is what was asked for and *got what arrived, so a short read is visible. got is
    // dereferenced here and must not be null.
    Emit(stream, "HostRead(" + std::to_string(count) + ") = " + std::to_string(status) +
                     ", got " + std::to_string(*got));
    return status;
}

// offset is unsigned, so a negative distance squeezed into 32 bits shows as a large number: -128
// prints as 4294967168. TraceSeek64 takes a signed offset and prints the minus sign.
int32_t TraceSeek(HostStream* stream, uint16_t origin, uint32_t offset)
{
    HostStream* inner = AsTracing(stream)->Inner;
    const int32_t status = inner->Seek(inner, origin, offset);
    Emit(stream, "HostSeek(" + OriginName(origin) + ", " + std::to_string(offset) + ") = " +
                     std::to_string(status));
    return status;
}

int32_t TraceTell(HostStream* stream, uint32_t* position)
{
    HostStream* inner = AsTracing(stream)->Inner;
    const int32_t status = inner->Tell(inner, position);
    std::string line = "HostTell() = " + std::to_string(status);
    // The position is read only on success, as a failed call may have left it unset.
    if (status == 0)
        line += ", position " + std::to_string(*position);
    Emit(stream, line);
    return status;
}

int32_t TraceQuery(HostStream* stream, int32_t code, int32_t argument)
{
    HostStream* inner = AsTracing(stream)->Inner;
    // The answer goes back unchanged, so tracing does not alter what the caller decides from it.
    const int32_t answer = inner->Query(inner, code, argument);
    const std::string name = code == QueryUse32Bit ? "QueryUse32Bit" : std::to_string(code);
    Emit(stream, "HostQuery(" + name + ", " + std::to_string(argument) + ") = " +
                     std::to_string(answer));
    return answer;
}

int32_t TraceSeek64(HostStream* stream, uint16_t origin, int64_t offset)
{
    HostStream* inner = AsTracing(stream)->Inner;
    const int32_t status = inner->Seek64(inner, origin, offset);
    Emit(stream, "HostSeek64(" + OriginName(origin) + ", " + std::to_string(offset) + ") = " +
                     std::to_string(status));
    return status;
}

int32_t TraceTell64(HostStream* stream, int64_t* position)
{
    HostStream* inner = AsTracing(stream)->Inner;
    const int32_t status = inner->Tell64(inner, position);
    std::string line = "HostTell64() = " + std::to_string(status);
    if (status == 0)
        line += ", position " + std::to_string(*position);
    Emit(stream, line);
    return status;
}

// Positional, so the order must follow the fields of HostStream. Close, Reserved and Open share
// one signature: swapping them would still compile and would forward to the wrong operation.
constexpr HostStream TracingOps = {
    TraceClose, TraceRead, TraceReserved, TraceSeek, TraceTell, TraceQuery, TraceOpen,
    TraceSeek64, TraceTell64,
};

} // namespace

// Each sink pairs a function with the context type it casts back to; the two must be changed
// together.
TraceSink FileTraceSink(std::FILE* file) { return {WriteToFile, file}; }
TraceSink VectorTraceSink(std::vector<std::string>* lines) { return {AppendToVector, lines}; }

// The table is copied into the stream, while inner is only pointed to and must outlive it. Callers
// then use the address of Ops as their HostStream.
void InitTracingStream(HostStream* inner, TraceSink sink, TracingStream* stream)
{
    stream->Ops = TracingOps;
    stream->Inner = inner;
    stream->Sink = sink;
}

std::string BreakKindName(uint16_t kind)
{
    switch (kind) {
    case BreakEnd: return "BreakEnd";
    case BreakSection: return "BreakSection";
    case BreakLine: return "BreakLine";
    default: return std::to_string(kind);
    }
}

// Compares the whole value rather than testing bits, so a combination of flags prints as a number.
std::string ImageFlagsName(uint32_t flags)
{
    switch (flags) {
    case ImageGray: return "ImageGray";
    case ImageMono: return "ImageMono";
    case ImagePalette: return "ImagePalette";
    case ImageRgb: return "ImageRgb";
    default: return std::to_string(flags);
    }
}

std::string SectionKindName(uint32_t kind)
{
    return kind == SectionBitmap ? "SectionBitmap" : std::to_string(kind);
}

std::string SectionKindTrace(uint32_t kind, uint32_t zero1, uint32_t zero2)
{
    return "SoSectionKind(" + SectionKindName(kind) + ", " + std::to_string(zero1) + ", " +
           std::to_string(zero2) + ")";
}

std::string BitmapHeaderTrace(const BitmapHeader& h)
{
    std::string text = "SoBitmapHeader(StructSize " + std::to_string(h.StructSize) + ", ImageFlags " +
                       ImageFlagsName(h.ImageFlags) + ", ImageWidth " + std::to_string(h.ImageWidth) +
                       ", ImageHeight " + std::to_string(h.ImageHeight) + ", SliceWidth " +
                       std::to_string(h.SliceWidth) + ", SliceRows " + std::to_string(h.SliceRows) +
                       ", PixelBits " + std::to_string(h.PixelBits) + ", SliceCount " +
                       std::to_string(h.SliceCount);
    // The reserved fields are zero in every header a working module sends: shown only when not.
    if (h.Reserved1 != 0)
        text += ", Reserved1 " + std::to_string(h.Reserved1);
    if (h.Reserved2 != 0)
        text += ", Reserved2 " + std::to_string(h.Reserved2);
    // sizeof counts bytes, so this bound equals the element count only while the elements are one
    // byte wide. A value of 7 at index 5 adds ", Reserved3[5] 7".
    for (size_t i = 0; i < sizeof h.Reserved3; ++i)
        if (h.Reserved3[i] != 0)
            text += ", Reserved3[" + std::to_string(i) + "] " + std::to_string(h.Reserved3[i]);
    return text + ")";
}

std::string PaletteBeginTrace() { return "SoPaletteBegin()"; }

std::string PaletteEntryTrace(uint8_t red, uint8_t green, uint8_t blue)
{
    return "SoPaletteEntry(" + std::to_string(red) + ", " + std::to_string(green) + ", " +
           std::to_string(blue) + ")";
}

std::string PaletteEndTrace() { return "SoPaletteEnd()"; }

std::string AbortTrace(uint16_t one) { return "SoAbort(" + std::to_string(one) + ")"; }

std::string ScanLineTrace(uint32_t row, const uint8_t* line, size_t bytes)
{
    std::string text = "SoScanLine(row " + std::to_string(row) + ": " + std::to_string(bytes) +
                       (bytes == 1 ? " byte" : " bytes");
    // At most 16 bytes are shown: a 20-byte line gives its full count, 16 hex pairs and " ...".
    // With 0 bytes, line is never dereferenced and the text ends after "0 bytes".
    const size_t shown = bytes < 16 ? bytes : 16;
    if (shown > 0)
        text += ":";
    // Room for a space, two hex digits and the terminator; a uint8_t never needs a third digit.
    char hex[4];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", line[i]);
        text += hex;
    }
    if (shown < bytes)
        text += " ...";
    return text + ")";
}

// Takes no line pointer, so it can be used when the row's bytes must not be touched.
std::string UnreadScanLineTrace(uint32_t row)
{
    return "SoScanLine(row " + std::to_string(row) + ": not read)";
}

// The host's answer is written like a return value: a section end answered with 1 gives
// "SoBreak(BreakSection, 0) = 1".
std::string BreakTrace(uint16_t kind, uint32_t zero, uint16_t answer)
{
    return "SoBreak(" + BreakKindName(kind) + ", " + std::to_string(zero) + ") = " +
           std::to_string(answer);
}

std::string SaveDataText(const SaveData& data)
{
    return "SavedPosition " + std::to_string(data.SavedPosition) + ", Row " +
           std::to_string(data.Row) + ", Section " + std::to_string(data.Section) + ", EofFlag " +
           std::to_string(data.EofFlag);
}

} // namespace pcxhost
