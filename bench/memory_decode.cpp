// The benchmark host: a memory stream in, one page buffer out, breaks answered so that a
// section is read to its end in one VwStreamRead.
#include "memory_decode.h"

#include "host_stream.h"

#include <cstring>
#include <string>

namespace pcxbench {
namespace {

// One PageSink joins the session's callbacks to the loop in DecodeFromMemory. For a section,
// OnHeader sizes the page, OnLine copies lines into it and OnBreak notes how the read ended; the
// loop goes on only after BreakSection. The byte count runs over all sections, while the page
// holds just the latest one.
struct PageSink {
    std::vector<uint8_t>* Page;
    uint64_t RowBytes;
    uint32_t Rows;              // lines of the section, from the BitmapHeader
    uint16_t EndKind;           // BreakSection or BreakEnd once the section is done
    uint64_t Bytes;
};

void OnHeader(void* context, const BitmapHeader& header)
{
    auto* sink = static_cast<PageSink*>(context);
    sink->RowBytes = pcxhost::AnnouncedBytes(header);
    // A height of zero or less gives an empty page, and OnLine then drops whatever lines come.
    sink->Rows = header.ImageHeight > 0 ? uint32_t(header.ImageHeight) : 0;
    sink->Page->resize(size_t(sink->RowBytes) * sink->Rows);
}

bool OnLine(void* context, uint32_t row, const uint8_t* line, size_t bytes)
{
    auto* sink = static_cast<PageSink*>(context);
    // Rows count from 1: with 100-byte rows, row 3 lands at offset 200. Rows outside the section
    // are skipped and not counted.
    if (row >= 1 && row <= sink->Rows) {
        std::memcpy(sink->Page->data() + size_t(row - 1) * sink->RowBytes, line, bytes);
        sink->Bytes += bytes;
    }
    return true;
}

uint16_t OnBreak(void* context, uint16_t kind)
{
    auto* sink = static_cast<PageSink*>(context);
    if (kind == BreakLine)
        return 0;
    sink->EndKind = kind;
    return 1;
}

// The plain host's read: what MemoryStream's Read does for a whole stream, without the hint
// (the plain stream is a MemoryStream with this Read in its slot, so the rest is the same).
int32_t PlainRead(HostStream* stream, void* dst, uint32_t count, uint32_t* got)
{
    auto* memory = reinterpret_cast<pcxhost::MemoryStream*>(stream);
    const uint64_t left = memory->Position < memory->Size ? memory->Size - memory->Position : 0;
    const uint32_t n = left < count ? uint32_t(left) : count;
    if (n > 0)
        std::memcpy(dst, memory->Data + memory->Position, n);
    memory->Position += n;
    *got = n;
    return 0;
}

} // namespace

bool DecodeFromMemory(const pcxhost::ModuleEntries& module, const uint8_t* data, uint64_t size,
                      uint16_t fileId, std::vector<uint8_t>& page, DecodedFile* decoded,
                      MemoryHost host)
{
    *decoded = {};
    pcxhost::MemoryStream stream;
    pcxhost::InitMemoryStream(data, size, &stream);
    if (host == MemoryHost::Plain)
        stream.Ops.Read = PlainRead;
    PageSink sink{&page, 0, 0, 0, 0};
    pcxhost::SessionSetup setup{};
    setup.FileId = fileId;
    setup.Consumer = {&sink,   nullptr, OnHeader, nullptr, nullptr,
                      nullptr, nullptr, OnLine,   OnBreak};
    pcxhost::FileSession session{};
    std::string failure;
    bool ok = pcxhost::OpenFileSession(module, &stream.Ops, setup, &session, &failure) &&
              session.OpenStatus == 0;
    while (ok) {
        sink.EndKind = 0;
        if (pcxhost::SessionSection(&session) != 0) {
            ok = false;
            break;
        }
        pcxhost::SessionRead(&session);
        ++decoded->Pages;
        if (sink.EndKind != BreakSection)
            break;
    }
    pcxhost::CloseFileSession(&session);
    decoded->Bytes = sink.Bytes;
    for (size_t i = 0; i < page.size(); i += 4096)
        decoded->Checksum += page[i];
    return ok;
}

} // namespace pcxbench
