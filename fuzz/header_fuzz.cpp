// Valid-looking files built from the input, so that every header path, decoder and conversion
// is reached rather than stopped at a signature: each BitsPerPlane x NPlanes pair, widths and
// BytesPerLine that agree or not, zero, negative and largest sizes, plain and run-length lines,
// trailing palettes, and DCX page tables pointing anywhere (into themselves, past the end, at
// one page over and over). Each file is read page by page through the checking consumer.
#include "fuzz_host.h"

#include "fixtures.h"

namespace {

using namespace fuzzhost;

constexpr uint8_t BitsChoices[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32};
constexpr uint64_t MaxBreaks = 4096;

// A 16-bit size: small, 0, negative, the extremes, or as given.
int16_t PickSize(ByteReader* in, int16_t small)
{
    const uint8_t mode = TakeByte(in);
    switch (mode % 8) {
    case 0:
    case 1:
    case 2: return small;
    case 3: return 0;
    case 4: return int16_t(-1 - (mode >> 3));
    case 5: return INT16_MAX;
    case 6: return INT16_MIN;
    default: return int16_t(TakeWord(in));
    }
}

uint8_t PickBits(ByteReader* in)
{
    const uint8_t b = TakeByte(in);
    return b < 240 ? BitsChoices[b % std::size(BitsChoices)] : uint8_t(TakeByte(in));
}

uint8_t PickPlanes(ByteReader* in)
{
    const uint8_t p = TakeByte(in);
    return p < 250 ? uint8_t(p % 6) : uint8_t(TakeByte(in));    // 5 and above are refused
}

// Line bytes from the input: a few stored lines, run-length encoded or stored as given.
Bytes StoredLines(ByteReader* in, int lineBytes, int lines, bool encode)
{
    Bytes stored;
    const int count = lines < 6 ? lines : 6;
    const int length = lineBytes > 0 ? (lineBytes < 4096 ? lineBytes : 4096) : 0;
    for (int y = 0; y < count; ++y) {
        Bytes line(static_cast<size_t>(length));
        for (uint8_t& byte : line)
            byte = TakeByte(in);
        const Bytes coded = encode ? EncodeRunLength(line) : line;
        stored.insert(stored.end(), coded.begin(), coded.end());
    }
    return stored;
}

Bytes MakePcx(ByteReader* in)
{
    PcxFields f;
    const uint8_t flags = TakeByte(in);
    f.Version = (flags & 1) != 0 ? 3 : 5;
    f.Encoding = (flags & 2) != 0 ? 0 : 1;
    f.PaletteInfo = (flags & 4) != 0 ? 2 : 1;
    f.BitsPerPlane = PickBits(in);
    f.NPlanes = PickPlanes(in);
    f.Xmin = (flags & 8) != 0 ? int16_t(TakeWord(in)) : 0;
    f.Xmax = int16_t(f.Xmin + PickSize(in, int16_t(TakeByte(in) % 40)) - 1);
    f.Ymax = int16_t(PickSize(in, int16_t(TakeByte(in) % 6 + 1)) - 1);
    if ((flags & 16) != 0)
        f.BytesPerLine = PickSize(in, int16_t(TakeByte(in) % 64));
    for (uint8_t& c : f.Colormap)
        c = uint8_t(c + TakeByte(in) * ((flags & 32) != 0));
    const int lineBytes = int(PlaneBytes(f)) * f.NPlanes;
    Bytes file = PcxHeader(f);
    const Bytes lines = StoredLines(in, lineBytes, HeightOf(f) > 0 ? HeightOf(f) : 6, f.Encoding != 0);
    file.insert(file.end(), lines.begin(), lines.end());
    if ((flags & 64) != 0) {
        file.push_back(12);
        for (int i = 0; i < 768; ++i)
            file.push_back(uint8_t(i));
    }
    return file;
}

Bytes MakeAmi(ByteReader* in)
{
    AmiFields f;
    f.BitsPerPlane = PickBits(in);
    f.NPlanes = PickPlanes(in);
    f.Width = PickSize(in, int16_t(TakeByte(in) % 40));
    f.Height = PickSize(in, int16_t(TakeByte(in) % 6 + 1));
    if ((TakeByte(in) & 1) != 0)
        f.BytesPerLine = PickSize(in, int16_t(TakeByte(in) % 64));
    Bytes file = AmiHeader(f);
    const int lineBytes = int(PlaneBytes(f)) * f.NPlanes;
    const Bytes lines = StoredLines(in, lineBytes, f.Height > 0 ? f.Height : 6, false);
    file.insert(file.end(), lines.begin(), lines.end());
    return file;
}

// Up to four pages, then a page table rewritten to point anywhere.
Bytes MakeDcx(ByteReader* in)
{
    const int pages = TakeByte(in) % 4 + 1;
    std::vector<Bytes> made;
    for (int i = 0; i < pages; ++i)
        made.push_back(MakePcx(in));
    Bytes file = DcxFile(made);
    const uint32_t size = uint32_t(file.size());
    for (int entry = 0; entry <= pages; ++entry) {
        const uint8_t how = TakeByte(in);
        uint32_t offset = 0;
        switch (how % 8) {
        case 0:
        case 1:
        case 2: continue;                       // as the writer put it
        case 3: offset = 0; break;              // the table ends here
        case 4: offset = uint32_t(how >> 3) * 4; break;     // into the table itself
        case 5: offset = size + how; break;     // past the end
        case 6: offset = 4 * uint32_t(pages + 2); break;    // the first page, again and again
        default: offset = uint32_t(TakeWord(in)) | uint32_t(TakeWord(in)) << 16; break;
        }
        const size_t at = 4 + 4 * size_t(entry);
        for (int b = 0; b < 4; ++b)
            file[at + size_t(b)] = uint8_t(offset >> (8 * b));
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in = {data, size, 0};
    const uint8_t format = TakeByte(&in);
    SetBufferOption(TakeByte(&in));
    SetRgbaOption((format & 0x20) != 0);
    uint16_t fileId = FileIdPcx;
    Bytes file;
    switch (format % 3) {
    case 0: file = MakePcx(&in); break;
    case 1: file = MakeDcx(&in); fileId = FileIdDcx; break;
    default: file = MakeAmi(&in); fileId = FileIdAmiSnapshot; break;
    }
    if ((format & 0x80) != 0 && !file.empty())
        file.resize(file.size() - TakeByte(&in) % file.size());    // cut short

    const int64_t heldBefore = ModuleBlocksHeld();
    pcxhost::FaultStream stream;
    pcxhost::InitFaultStream(file.data(), file.size(), &stream);
    stream.Memory.Use32Bit = (format >> 6) & 1;
    Checker lines = {};
    lines.Breaks.MaxBreaks = MaxBreaks;
    pcxhost::SessionSetup setup = {};
    setup.FileId = fileId;
    setup.Consumer = CheckingConsumer(&lines);
    pcxhost::FileSession session;
    std::string failure;
    if (pcxhost::OpenFileSession(LinkedModule(), pcxhost::FaultStreamHost(&stream), setup,
                                 &session, &failure)) {
        for (int page = 0; page < 6 && lines.Breaks.Breaks < MaxBreaks; ++page) {
            const uint16_t status = pcxhost::SessionSection(&session);
            CheckStepStatus(status, true);
            if (status != 0)
                break;
            CheckStepStatus(pcxhost::SessionRead(&session), false);
        }
    }
    pcxhost::CloseFileSession(&session);
    Check(session.Routines.WrongUser == 0, "a So routine got another User2");
    Check(ModuleBlocksHeld() == heldBefore, "the module holds blocks after the session");
    return 0;
}
