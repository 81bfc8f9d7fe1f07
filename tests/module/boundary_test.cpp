// The module's boundary seen from a host: the EntryTable per interface version, the information
// answers, the record's bytes (zeroed, SelfPtr, the So slots at 184 + 8 x slot, the reset),
// SaveData and the FileInfo that VwStreamOpen writes.
#include "module_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace {

// ASSERT_NE returns from the enclosing function, so this belongs directly in a test body, before
// the first use of E().
#define REQUIRE_MODULE() ASSERT_NE(Module(), nullptr) << ModuleLoadError()

// Dereferences Module() unchecked, so it may be called only after REQUIRE_MODULE has passed.
const pcxhost::ModuleEntries& E() { return Module()->Entries; }

const uint8_t* BytesOf(const FilterProc* proc) { return reinterpret_cast<const uint8_t*>(proc); }

// Reads 8 bytes at any offset; memcpy makes this independent of alignment and of the type stored
// there.
uint64_t WordAt(const FilterProc* proc, size_t offset)
{
    uint64_t value = 0;
    std::memcpy(&value, BytesOf(proc) + offset, sizeof value);
    return value;
}

// slot counts from 0. The last one, 122, starts at 184 + 976 = 1160 and ends at 1168, where the
// user values begin.
uint64_t SlotValue(const FilterProc* proc, int slot) { return WordAt(proc, 184 + 8 * size_t(slot)); }

// A distinct value for each id, for example 0xA050 for id 5. It is no real function: it may be
// stored and compared but must not be called.
SoRoutine Marker(int id) { return reinterpret_cast<SoRoutine>(uintptr_t(0xA000 + 16 * id)); }

TEST(EntryTable, SlotsWrittenPerVersion)
{
    REQUIRE_MODULE();
    // The two null names are slots that are written, but with null; the same holds for the written
    // slots from 19 on.
    const char* const names[19] = {
        "VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell", "VwStreamSeek",
        "VwGetInfo", "VwGetData", "VwSetData", "VwLocalUp", "VwLocalDown", "VwAllocProc",
        "VwFreeProc", "VwSetUser", "VwSetSoRtn", "VwStreamClose", nullptr, nullptr,
        "VwStreamReadRecord", "VwDoSpecial",
    };
    struct Case { uint16_t version; int lastWritten; };   // slots 0 .. lastWritten written
    // The versions stand on both sides of each step: 18 and 19, 22 and 23, 29 and 30.
    const Case cases[] = {{0, 17}, {18, 17}, {19, 18}, {22, 18}, {23, 22},
                          {29, 22}, {30, 33}, {65535, 33}};
    // A value that is neither null nor an export, so a slot left alone can be told from one set to
    // null.
    void* const sentinel = reinterpret_cast<void*>(uintptr_t(0x5EB7));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version);
        // At most 34 slots are written, 0 to 33, so the last six show a write beyond the end.
        void* table[40];
        for (void*& slot : table)
            slot = sentinel;
        E().GetRtns(table, c.version);
        for (int slot = 0; slot < 40; ++slot) {
            SCOPED_TRACE(slot);
            if (slot > c.lastWritten)
                EXPECT_EQ(table[slot], sentinel);
            else if (slot < 19 && names[slot] != nullptr)
                EXPECT_EQ(table[slot], pcxhost::ExportedSymbol(*Module(), names[slot]))
                    << names[slot];
            else
                EXPECT_EQ(table[slot], nullptr);
        }
    }
}

TEST(Info, AnswersById)
{
    REQUIRE_MODULE();
    struct Case { uint16_t id; Bytes answer; };     // empty: id unknown, nothing written
    // The answers are little-endian. For id 7 the bytes DE 05, 8A 13 and 03 06 are 1502, 5002 and
    // 1539, the three file ids.
    const Case cases[] = {
        {0, {}},
        {1, {12, 0}},
        {2, {184, 0}},
        {3, {0, 0}},
        {4, {0x90, 0x01}},
        {5, {0xB8, 0x01}},
        {6, {3, 0}},
        {7, {0xDE, 0x05, 0x8A, 0x13, 0x03, 0x06}},
        {10, {0, 0}},
        {11, {0, 0}},
        {12, {0x78, 0x56, 0x34, 0x12}},
        {13, {0, 0, 0, 0}},
        {14, {}},
        {0xFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        Bytes area(16, 0xCC);
        EXPECT_EQ(E().GetInfo(area.data(), c.id), c.answer.empty() ? 0 : 1);
        Bytes expected = c.answer;
        // Padding with the same 0xCC as the area means one comparison finds a wrong answer, a
        // short one and a write past its end.
        expected.resize(16, 0xCC);
        EXPECT_EQ(area, expected);
    }
}

TEST(Info, BuildDateAndTime)
{
    REQUIRE_MODULE();
    // length is the text without its terminating null, so the null is expected at area[length].
    struct Case { uint16_t id; size_t length; const char* form; };
    // The first digit of the day may be a space, which is why the form allows one there.
    const Case cases[] = {
        {8, 11, "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-3][0-9] [0-9]{4}"},
        {9, 8, "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        char area[16];
        std::memset(area, 'x', sizeof area);
        EXPECT_EQ(E().GetInfo(area, c.id), 1);
        EXPECT_EQ(area[c.length], '\0');
        EXPECT_TRUE(std::regex_match(std::string(area), std::regex(c.form))) << area;
        for (size_t i = c.length + 1; i < sizeof area; ++i)
            EXPECT_EQ(area[i], 'x') << "byte " << i;
    }
}

TEST(Record, NewRecordIsZeroButSelfPtr)
{
    REQUIRE_MODULE();
    FilterProc* proc = E().AllocProc();
    ASSERT_NE(proc, nullptr);
    // ASSERT stops at the first wrong byte instead of reporting up to 1192 of them.
    for (size_t i = 0; i < 1192; ++i)
        ASSERT_EQ(BytesOf(proc)[i], 0) << "byte " << i;
    // SelfPtr fills the last 8 of the record's 1200 bytes with the record's own address.
    EXPECT_EQ(WordAt(proc, 1192), uint64_t(reinterpret_cast<uintptr_t>(proc)));
    E().FreeProc(proc);
}

TEST(Record, UserValuesAndSaveData)
{
    REQUIRE_MODULE();
    FilterProc* proc = E().AllocProc();
    ASSERT_NE(proc, nullptr);
    E().SetUser(reinterpret_cast<void*>(uintptr_t(0x1111)), reinterpret_cast<void*>(uintptr_t(0x2222)), proc);
    EXPECT_EQ(WordAt(proc, 1168), 0x1111u);
    EXPECT_EQ(WordAt(proc, 1176), 0x2222u);

    // Several bytes have the top bit set, so a change of sign or width on the way in or out would
    // show.
    const uint8_t saved[12] = {0x01, 0x02, 0x03, 0x84, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00};
    E().SetData(saved, proc);
    EXPECT_EQ(std::memcmp(BytesOf(proc), saved, 12), 0);    // SaveData is the record's first 12 bytes
    // Four bytes longer than SaveData, to catch a write past byte 11.
    uint8_t back[16];
    std::memset(back, 0xCC, sizeof back);
    E().GetData(back, proc);
    EXPECT_EQ(std::memcmp(back, saved, 12), 0);
    for (size_t i = 12; i < sizeof back; ++i)
        EXPECT_EQ(back[i], 0xCC) << "GetData wrote byte " << i;
    E().FreeProc(proc);
}

// A proc after VwLocalUp, and the NoOpRoutine value that fills its slots.
struct SlotRig {
    pcxhost::FaultStream stream;
    // Member initializers run before the constructor body, so the record exists when LocalUp is
    // called with it.
    FilterProc* proc = E().AllocProc();
    LocalStream* local = nullptr;
    SlotRig()
    {
        pcxhost::InitFaultStream(nullptr, 0, &stream);
        E().LocalUp(pcxhost::FaultStreamHost(&stream), &local, proc);
    }
    // The reverse of the set-up: LocalDown first, then the record is freed. LocalDown needs
    // somewhere to put the host stream, though the value is not used here.
    ~SlotRig()
    {
        HostStream* back = nullptr;
        E().LocalDown(local, &back);
        E().FreeProc(proc);
    }
};

TEST(Record, SlotOfEachIdInTheRecordBytes)
{
    REQUIRE_MODULE();
    struct Case { int16_t id; int slot; };  // -1: no byte of the record changes
    // Slots do not simply follow ids: 1, 5 and 30 go to id - 1, but 31 goes to slot 35 and 113 to
    // slot 30. Ids 119 and 120 are refused although they lie inside the range.
    const Case cases[] = {{1, 0}, {5, 4}, {30, 29}, {113, 30}, {109, 31}, {31, 35}, {104, 40},
                          {122, 75}, {114, 82}, {121, 121}, {123, 122},
                          {0, -1}, {-1, -1}, {124, -1}, {119, -1}, {120, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        // A fresh record for each case, so no marker of an earlier id is left in it.
        SlotRig rig;
        // Taken after LocalUp and over the whole record, so a write to any byte outside the
        // expected slot fails the comparison.
        Bytes before(BytesOf(rig.proc), BytesOf(rig.proc) + 1200);
        E().SetSoRtn(c.id, Marker(c.id), rig.proc);
        Bytes expected = before;
        if (c.slot >= 0) {
            const uint64_t marker = reinterpret_cast<uintptr_t>(Marker(c.id));
            std::memcpy(expected.data() + 184 + 8 * c.slot, &marker, 8);
        }
        EXPECT_EQ(Bytes(BytesOf(rig.proc), BytesOf(rig.proc) + 1200), expected);
    }
}

TEST(Record, LocalUpResetsAndNullStoresTheNoOpRoutine)
{
    REQUIRE_MODULE();
    SlotRig rig;
    // The address of the routine is not known to the test, so slot 0 serves as the reference for
    // the others. Slots 119 and 120 hold 0 instead.
    const uint64_t noOp = SlotValue(rig.proc, 0);
    EXPECT_NE(noOp, 0u);
    for (int slot = 0; slot < 123; ++slot)
        EXPECT_EQ(SlotValue(rig.proc, slot), slot == 119 || slot == 120 ? 0 : noOp) << slot;

    // Runs over 119 and 120 as well, which leave the record unchanged.
    for (int id = 1; id <= 123; ++id)
        E().SetSoRtn(int16_t(id), Marker(id), rig.proc);
    E().SetSoRtn(SoBreakId, nullptr, rig.proc);
    EXPECT_EQ(SlotValue(rig.proc, 4), noOp);
    // The neighbouring slot keeps the marker of id 6, so storing null touched one slot only.
    EXPECT_EQ(SlotValue(rig.proc, 5), reinterpret_cast<uintptr_t>(Marker(6)));

    LocalStream* second = nullptr;
    // A second LocalUp on the same record must bring back the filling of the first. It makes a
    // LocalStream of its own, which is taken down below, before the rig releases the first one and
    // frees the record.
    E().LocalUp(pcxhost::FaultStreamHost(&rig.stream), &second, rig.proc);
    for (int slot = 0; slot < 123; ++slot)
        EXPECT_EQ(SlotValue(rig.proc, slot), slot == 119 || slot == 120 ? 0 : noOp) << slot;
    HostStream* back = nullptr;
    E().LocalDown(second, &back);
}

TEST(FileInfo, BytesByFileId)
{
    REQUIRE_MODULE();
    struct Case { uint16_t fileId; const char* name; };    // null: no name written
    // Ids the module does not know still open with 0 and get the same kind and flags; only the
    // name is left out.
    const Case cases[] = {{1502, "PCX"}, {5002, "Ami Pro Snapshot"}, {1539, "DCX"},
                          {1000, nullptr}, {0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileId);
        SlotRig rig;
        Bytes info(64, 0xAB);
        // 0xBAD is no usable address, so the module must not read through this argument.
        EXPECT_EQ(E().StreamOpen(rig.local, c.fileId, reinterpret_cast<void*>(uintptr_t(0xBAD)),
                                 info.data(), rig.proc), 0);
        // Kind fills bytes 0 to 3, flags 4 to 7, and the name with its null starts at 12. Bytes 8
        // to 11 and those after the name must keep 0xAB.
        Bytes expected(64, 0xAB);
        const uint32_t kind = 4, flags = 0x30100;
        std::memcpy(expected.data(), &kind, 4);
        std::memcpy(expected.data() + 4, &flags, 4);
        if (c.name != nullptr)
            std::memcpy(expected.data() + 12, c.name, std::strlen(c.name) + 1);
        EXPECT_EQ(info, expected);
        // Has to come before the rig's destructor, which takes the local stream down and frees the
        // record.
        E().StreamClose(rig.local, rig.proc);
        EXPECT_TRUE(rig.stream.Calls.empty());     // opening and closing read nothing
    }
}

TEST(Record, NoOpEntryPointsDoNothing)
{
    REQUIRE_MODULE();
    for (const char* name : {"VwStreamReadRecord", "VwDoSpecial", "VwGetSectionData",
                             "VwSetSectionData"}) {
        SCOPED_TRACE(name);
        // The entry points are looked up by export name and called without arguments; the check is
        // that each exists and returns.
        auto* entry = reinterpret_cast<void (*)(void)>(pcxhost::ExportedSymbol(*Module(), name));
        ASSERT_NE(entry, nullptr);
        entry();
    }
}

} // namespace
