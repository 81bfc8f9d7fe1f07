// The linked module, the control-byte reader and the checking consumer of the fuzz targets.
#include "fuzz_host.h"

#include "pcxfilter/hostutil.h"
#include "platform/heap.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzhost {

// Gives the fuzz targets one shared module table, readers that turn input bytes into settings, and
// a set of callbacks that abort the process as soon as a rule is broken. The callbacks keep their
// state in the Checker passed as context: a header makes later lines readable, and palette begin
// and end bracket the entries, with headers, lines and breaks refused in between. Breaks take
// their answers from the script or from AnswerBits, and a nonzero answer is what ends
// VwStreamRead's loop.
const pcxhost::ModuleEntries& LinkedModule()
{
    static void* table[EntryTableSize] = {};
    static pcxhost::ModuleEntries entries = [] {
        pcxhost::ModuleEntries filled;
        if (!pcxhost::FillModuleEntries(VwGetRtns, table, &filled))
            Broken("the linked module left an EntryTable slot empty");
        return filled;
    }();
    return entries;
}

void Broken(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

uint8_t TakeByte(ByteReader* reader)
{
    if (reader->Used >= reader->Size)
        return 0;
    return reader->Data[reader->Used++];
}

uint16_t TakeWord(ByteReader* reader)
{
    const uint16_t low = TakeByte(reader);
    // The low byte is read in its own statement because the operands of | have no fixed order.
    // Bytes 34 12 (hex) give 0x1234; a lone last byte 34 gives 0x0034.
    return uint16_t(low | TakeByte(reader) << 8);
}

// Leaves Used as it is, so a second call returns the same bytes. With everything consumed the size
// is 0 and the pointer is one past the end.
const uint8_t* Rest(const ByteReader* reader, size_t* size)
{
    const size_t used = reader->Used < reader->Size ? reader->Used : reader->Size;
    *size = reader->Size - used;
    return reader->Data + used;
}

void SetBufferOption(uint8_t selector)
{
    // Entry 0 only keeps the indexes aligned with pick. 2^22 KiB times 1024 is 2^32, which is 0 in
    // 32 bits; selector 12 picks it, as 12 % 7 is 5.
    constexpr uint32_t SizesKiB[] = {0, 0, 1, 2, 4096, 1u << 22, 1u << 21};
    const unsigned pick = selector % 7;
    if (pick == 0) {
        UTSetGlobalOption(ReadBufferOption, nullptr, 0);
        return;
    }
    const uint32_t sizeKiB = SizesKiB[pick];
    UTSetGlobalOption(ReadBufferOption, &sizeKiB, sizeof sizeKiB);
}

void SetRgbaOption(bool rgba)
{
    const uint32_t value = rgba ? 1 : 0;
    UTSetGlobalOption(DeliverRgbaOption, &value, sizeof value);
}

namespace {

Checker* AsChecker(void* context) { return static_cast<Checker*>(context); }

void OnSectionKind(void*, uint32_t kind) { Check(kind == SectionBitmap, "section kind not 4"); }

void OnBitmapHeader(void* context, const BitmapHeader& header)
{
    Checker* c = AsChecker(context);
    Check(!c->InPalette, "BitmapHeader inside a palette");
    Check(header.StructSize == 52 && header.SliceRows == 1 && header.SliceCount == 1,
          "BitmapHeader constants");
    Check(header.SliceWidth == header.ImageWidth, "SliceWidth differs from ImageWidth");
    const uint32_t flags = header.ImageFlags;
    // Compared whole, not bit by bit, so two kinds set together fail as well.
    Check(flags == ImageGray || flags == ImageMono || flags == ImagePalette || flags == ImageRgb,
          "ImageFlags not exactly one kind");
    Check(header.Reserved1 == 0 && header.Reserved2 == 0, "BitmapHeader reserved fields");
    c->Trusted = true;
}

void OnPaletteBegin(void* context)
{
    Checker* c = AsChecker(context);
    Check(!c->InPalette, "SoPaletteBegin twice");
    c->InPalette = true;
    c->PaletteEntries = 0;
}

void OnPaletteEntry(void* context, uint8_t red, uint8_t green, uint8_t blue)
{
    Checker* c = AsChecker(context);
    Check(c->InPalette, "SoPaletteEntry outside a palette");
    // Counts before comparing: entry 256 passes, entry 257 aborts.
    Check(++c->PaletteEntries <= 256, "more than 256 palette entries");
    c->Sum += uint64_t(red) + green + blue;
}

void OnPaletteEnd(void* context)
{
    Checker* c = AsChecker(context);
    Check(c->InPalette, "SoPaletteEnd without SoPaletteBegin");
    c->InPalette = false;
}

bool OnScanLine(void* context, uint32_t, const uint8_t* line, size_t bytes)
{
    Checker* c = AsChecker(context);
    Check(line != nullptr, "SoScanLine with no line");
    Check(!c->InPalette, "SoScanLine inside a palette");
    if (!c->Trusted)
        return false;
    // Every byte the header announces: ASan sees a line shorter than that.
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; ++i)
        sum += line[i];
    c->Sum += sum;
    return true;
}

uint16_t OnBreak(void* context, uint16_t kind)
{
    Checker* c = AsChecker(context);
    Check(kind == BreakLine || kind == BreakSection || kind == BreakEnd, "unknown break kind");
    Check(!c->InPalette, "SoBreak inside a palette");
    const uint64_t nth = c->Breaks.Breaks;
    // Added only when the list is empty, so scripted answers go first. With AnswerBits 4, the
    // breaks numbered 2 and 34 from zero both get 1.
    if (c->UseBits && c->Breaks.Answers.empty())
        c->Breaks.Answers.push_back(uint16_t((c->AnswerBits >> (nth % 32)) & 1));
    return pcxhost::AnswerScripted(&c->Breaks, kind);
}

} // namespace

// The consumer keeps the bare pointer, so the Checker must outlive it.
pcxhost::SoConsumer CheckingConsumer(Checker* checker)
{
    pcxhost::SoConsumer consumer = {};
    consumer.Context = checker;
    consumer.SectionKind = OnSectionKind;
    consumer.BitmapHeader = OnBitmapHeader;
    consumer.PaletteBegin = OnPaletteBegin;
    consumer.PaletteEntry = OnPaletteEntry;
    consumer.PaletteEnd = OnPaletteEnd;
    consumer.ScanLine = OnScanLine;
    consumer.Break = OnBreak;
    return consumer;
}

void CheckStepStatus(uint16_t status, bool sectionCall)
{
    // Only VwStreamSection returns 0xFFFF, when a header fails to load; read, tell and seek return
    // 0 even then.
    Check(status == 0 || (sectionCall && status == 0xFFFF), "an entry point status out of range");
}

int64_t ModuleBlocksHeld() { return HeapSeamLiveBlocks(); }
void FailModuleAllocation(int64_t nth) { HeapSeamFailAt(nth); }

} // namespace fuzzhost
