// Whole sessions over the host library, everything a host can vary chosen by the input: the
// file id, the bytes, the read-buffer and RGBA options, 32- or 64-bit positions, short reads,
// a read, seek or tell failing at a chosen call, a refused allocation, the answer to every
// break, and a script of section starts, reads, saves, restores (of records the host may alter
// first) and moves of the host stream by another party. Each session is bounded in calls and
// breaks.
//
// Input: 14 control bytes (see Plan), the script (its length first), then the file's bytes.
#include "fuzz_host.h"

#include "interface/filter_proc.h"

#include <cstring>

namespace {

using namespace fuzzhost;

constexpr uint16_t FileIds[] = {FileIdPcx, FileIdDcx, FileIdAmiSnapshot, 1000};
constexpr size_t MaxScript = 64;
constexpr uint64_t MaxBreaks = 2048;

struct Plan {
    uint16_t FileId;
    uint8_t BufferOption;
    bool Use32Bit;
    uint32_t OmittedRoutines;
    uint32_t MaxReadBytes;
    uint32_t FailReadAt, FailSeekAt, FailTellAt;
    bool FailSeekFromEnd;
    bool DeliverRgba;
    uint8_t FailAllocationAt;
    uint32_t AnswerBits;
};

Plan ReadPlan(ByteReader* in)
{
    Plan plan = {};
    plan.FileId = FileIds[TakeByte(in) % 4];
    plan.BufferOption = TakeByte(in);
    const uint8_t flags = TakeByte(in);
    plan.Use32Bit = (flags & 1) != 0;
    if ((flags & 2) != 0)
        plan.OmittedRoutines |= pcxhost::RoutineBit(SoBreakId);     // the module's own answer
    if ((flags & 4) != 0)
        plan.OmittedRoutines |= pcxhost::RoutineBit(SoScanLineId);
    plan.FailSeekFromEnd = (flags & 8) != 0;
    plan.DeliverRgba = (flags & 16) != 0;
    plan.MaxReadBytes = TakeByte(in);
    plan.FailReadAt = TakeByte(in);
    plan.FailSeekAt = TakeByte(in);
    plan.FailTellAt = TakeByte(in);
    plan.FailAllocationAt = TakeByte(in);
    plan.AnswerBits = uint32_t(TakeWord(in)) | uint32_t(TakeWord(in)) << 16;
    TakeWord(in);   // spare, so later fields can come without shifting the seeds
    return plan;
}

// A saved position: the record as the module gave it, or as the host altered it.
struct Saved {
    SaveData Data;
    bool Valid;
};

struct Run {
    pcxhost::FileSession Session;
    Checker Lines;
    FilterProc* Proc;
    pcxhost::FaultStream* Stream;
    Saved Slots[2];
};

void Section(Run* run)
{
    const uint16_t status = pcxhost::SessionSection(&run->Session);
    CheckStepStatus(status, true);
}

void Read(Run* run)
{
    if (run->Lines.Breaks.Breaks >= MaxBreaks)
        return;     // every later break is answered 1; stop calling
    CheckStepStatus(pcxhost::SessionRead(&run->Session), false);
}

void Save(Run* run, Saved* slot)
{
    CheckStepStatus(pcxhost::SessionTell(&run->Session), false);
    slot->Data = pcxhost::SessionGetData(&run->Session);
    slot->Valid = true;
}

void Restore(Run* run, const Saved& slot)
{
    pcxhost::SessionSetData(&run->Session, slot.Data);
    // Within the loaded section the last BitmapHeader still holds. Another section is loaded
    // silently, from wherever the stream stands for PCX and Ami Pro Snapshot files: then the
    // host no longer knows the line layout until the next section start.
    const bool reloads = run->Proc->LoadedSection != run->Proc->Section;
    CheckStepStatus(pcxhost::SessionSeek(&run->Session), false);
    if (reloads)
        run->Lines.Trusted = false;
}

void Alter(Saved* slot, uint8_t where, uint8_t value)
{
    uint8_t bytes[sizeof(SaveData)];
    std::memcpy(bytes, &slot->Data, sizeof bytes);
    bytes[where % sizeof bytes] = value;
    std::memcpy(&slot->Data, bytes, sizeof bytes);
    slot->Valid = true;
}

// With no script: what RunSession does, page by page.
void ReadEveryPage(Run* run)
{
    for (int page = 0; page < 8; ++page) {
        const uint64_t before = run->Lines.Breaks.Breaks;
        Section(run);
        Read(run);
        if (run->Lines.Breaks.Breaks == before)
            return;
    }
}

void RunScript(Run* run, ByteReader* script)
{
    while (script->Used < script->Size) {
        const uint8_t op = TakeByte(script);
        Saved& slot = run->Slots[(op >> 3) & 1];
        switch (op & 7) {
        case 0: Section(run); break;
        case 1:
        case 2: Read(run); break;
        case 3: Save(run, &slot); break;
        case 4:
            if (slot.Valid)
                Restore(run, slot);
            break;
        case 5: {
            const uint8_t value = TakeByte(script);
            Alter(&slot, uint8_t(op >> 4), value);
            break;
        }
        case 6: // another party moves the host stream between calls
            run->Stream->Memory.Position = uint64_t(TakeByte(script)) * uint64_t(op >> 4) * 61;
            break;
        default:
            Section(run);
            Read(run);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in = {data, size, 0};
    const Plan plan = ReadPlan(&in);
    size_t scriptBytes = TakeByte(&in) % (MaxScript + 1);
    size_t restBytes = 0;
    const uint8_t* rest = Rest(&in, &restBytes);
    scriptBytes = scriptBytes < restBytes ? scriptBytes : restBytes;
    ByteReader script = {rest, scriptBytes, 0};
    const uint8_t* file = rest + scriptBytes;
    const size_t fileBytes = restBytes - scriptBytes;

    SetBufferOption(plan.BufferOption);
    SetRgbaOption(plan.DeliverRgba);
    const int64_t heldBefore = ModuleBlocksHeld();
    FailModuleAllocation(plan.FailAllocationAt);

    pcxhost::FaultStream stream;
    pcxhost::InitFaultStream(file, fileBytes, &stream);
    stream.Memory.Use32Bit = plan.Use32Bit ? 1 : 0;
    stream.Memory.MaxReadBytes = plan.MaxReadBytes;
    stream.FailReadAt = plan.FailReadAt;
    stream.FailSeekAt = plan.FailSeekAt;
    stream.FailTellAt = plan.FailTellAt;
    stream.FailSeekFromEnd = plan.FailSeekFromEnd;

    Run run = {};
    run.Stream = &stream;
    run.Lines.Breaks.MaxBreaks = MaxBreaks;
    run.Lines.AnswerBits = plan.AnswerBits;
    run.Lines.UseBits = script.Size != 0;
    pcxhost::SessionSetup setup = {};
    setup.FileId = plan.FileId;
    setup.Consumer = CheckingConsumer(&run.Lines);
    setup.OmittedRoutines = plan.OmittedRoutines;
    std::string failure;
    if (pcxhost::OpenFileSession(LinkedModule(), pcxhost::FaultStreamHost(&stream), setup,
                                 &run.Session, &failure)) {
        Check(run.Session.OpenStatus == 0, "VwStreamOpen did not answer 0");
        run.Proc = run.Session.Proc;
        if (script.Size == 0)
            ReadEveryPage(&run);
        else
            RunScript(&run, &script);
    }
    HostStream* back = pcxhost::CloseFileSession(&run.Session);
    Check(back == nullptr || back == pcxhost::FaultStreamHost(&stream),
          "VwLocalDown handed back another stream");
    Check(run.Session.Routines.WrongUser == 0, "a So routine got another User2");
    FailModuleAllocation(0);
    Check(ModuleBlocksHeld() == heldBefore, "the module holds blocks after the session");
    return 0;
}
