// The LocalStream against a scripted host: where refills read, which position operations a
// 32-bit and a 64-bit host see, the buffer size the option gives, the end of input, repositions
// inside and outside the buffer, failing host operations, positions from 2^31 up, and the
// little-endian readers at the end.
#include "unit_rig.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

// Since 7 is odd, the byte pattern repeats only after 256 bytes, so within such a span each value
// names its own offset. With the default seed, offset 0 holds 3 and offset 100 holds 703 mod 256 =
// 191, which is how a test can tell from one byte where a read took place.
Bytes Numbered(size_t size, size_t seed = 3)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 7 + seed);
    return data;
}

// Calls made from now on, as the difference of the log.
struct CallMark {
    const pcxhost::FaultStream& host;
    // An index rather than an iterator, because the log goes on growing and a vector may move its
    // elements. It is initialised from host, so host has to stay declared before it.
    size_t at = host.Calls.size();
    Calls Since() const { return {host.Calls.begin() + long(at), host.Calls.end()}; }
};

// The host starts at 50 while the stream wants offset 0, so the refill has to notice the
// difference and seek before it reads. Byte 3 proves the seek took effect: without it the read
// would give offset 50, which is 353 mod 256 = 97.
TEST(LocalStream, FirstRefillBringsTheHostToZero)
{
    struct Case { const char* name; int32_t use32; Calls calls; };
    const Case cases[] = {
        {"32-bit host", 1, {"HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 50",
                            "HostSeek(SeekFromStart, 0) = 0", "HostRead(2048) = 0, got 100"}},
        {"64-bit host", 0, {"HostQuery(QueryUse32Bit, 0) = 0", "HostTell64() = 0, position 50",
                            "HostSeek64(SeekFromStart, 0) = 0", "HostRead(2048) = 0, got 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(Numbered(100), FileIdPcx, c.use32);
        rig.Host.Memory.Position = 50;
        EXPECT_EQ(ReadByte(rig.Proc), 3);
        EXPECT_EQ(rig.Host.Calls, c.calls);
    }
}

// A 32-bit host is only ever asked Tell and Seek; a 64-bit host Tell64 and Seek64 by refills,
// and Seek by repositions. Between the second and third fill another party moves the host.
TEST(LocalStream, PositionOperationsByHostKind)
{
    struct Case { const char* name; int32_t use32; Calls calls; };
    const Case cases[] = {
        {"32-bit host", 1,
         {"HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 0", "HostRead(2048) = 0, got 2048",
          "HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 7",
          "HostSeek(SeekFromStart, 2048) = 0", "HostRead(2048) = 0, got 2048",
          "HostSeek(SeekFromStart, 100) = 0",
          "HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 100", "HostRead(2048) = 0, got 2048"}},
        {"64-bit host", 0,
         {"HostQuery(QueryUse32Bit, 0) = 0", "HostTell64() = 0, position 0", "HostRead(2048) = 0, got 2048",
          "HostQuery(QueryUse32Bit, 0) = 0", "HostTell64() = 0, position 7",
          "HostSeek64(SeekFromStart, 2048) = 0", "HostRead(2048) = 0, got 2048",
          "HostSeek(SeekFromStart, 100) = 0",
          "HostQuery(QueryUse32Bit, 0) = 0", "HostTell64() = 0, position 100", "HostRead(2048) = 0, got 2048"}},
    };
    // Long enough that all three fills come back full: they start at 0, 2048 and 100, and the
    // furthest ends at 4096.
    const Bytes data = Numbered(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(data, FileIdPcx, c.use32);
        // Uses up the first fill exactly, so the next ReadByte must refill and the move to 7 falls
        // between two fills.
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(ReadByte(rig.Proc), data[size_t(i)]);
        rig.Host.Memory.Position = 7;
        EXPECT_EQ(ReadByte(rig.Proc), data[2048]);
        // Offset 100 lies outside the buffered range 2048 to 4095, so the move goes to the host at
        // once. The refill after it finds the host already at 100 and reads without a second seek.
        EXPECT_EQ(LocalSeek(100, rig.Proc), 0);
        EXPECT_EQ(ReadByte(rig.Proc), data[100]);
        EXPECT_EQ(rig.Host.Calls, c.calls);
    }
}

// The host gives at most 40 bytes per read although 2048 are asked for. A short read must not
// count as the end of input: the stream works with what arrived and refills from there, and only a
// fill of nothing ends it.
TEST(LocalStream, RefillsFollowShortReads)
{
    StreamRig rig(Numbered(100));
    rig.Host.Memory.MaxReadBytes = 40;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ReadByte(rig.Proc), Numbered(100)[size_t(i)]);
    // Each refill finds the host where the last one left it: reads at 0, 40 and 80.
    EXPECT_EQ(rig.Host.Calls,
              (Calls{"HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 0", "HostRead(2048) = 0, got 40",
                     "HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 40", "HostRead(2048) = 0, got 40",
                     "HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 80", "HostRead(2048) = 0, got 20"}));
    EXPECT_TRUE(CallsStartingWith(rig.Host, "HostSeek").empty());
}

// The option counts KiB and the size in bytes is worked out in 32 bits, so 2^22 * 1024 = 2^32
// becomes 0 and 2^22 + 4 becomes 4096. A result of 2^31 or more, such as 2^21 * 1024, is too large
// for the signed Remaining and gives the default of 2048.
TEST(LocalStream, BufferSizeFromOption)
{
    struct Case { const char* name; std::optional<uint32_t> sizeKiB; uint32_t bytes; };
    const Case cases[] = {
        {"option not set: default", std::nullopt, 2048},
        {"4 KiB", 4, 4096},
        {"0 KiB: no buffer", 0, 0},
        {"2^22 KiB wraps to 0", 1u << 22, 0},
        {"2^22 + 4 KiB wraps to 4", (1u << 22) + 4, 4096},
        {"2^21 KiB does not fit Remaining: default", 1u << 21, 2048},
        {"2^22 - 1 KiB does not fit Remaining: default", (1u << 22) - 1, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the rig, since the buffer size is already settled when the stream is
        // built, before the first read. The 10000 bytes exceed the largest buffer here, so the
        // count asked for and the count got are the same number.
        ScopedBufferOption option(c.sizeKiB);
        StreamRig rig(Numbered(10000));
        ASSERT_NE(rig.Local, nullptr);
        EXPECT_EQ(rig.Local->BufferSize, c.bytes);
        const int16_t first = ReadByte(rig.Proc);
        EXPECT_EQ(rig.Host.Calls, (Calls{"HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 0",
                                         "HostRead(" + std::to_string(c.bytes) + ") = 0, got " +
                                             std::to_string(c.bytes)}));
        if (c.bytes == 0) {                 // every refill asks for nothing: the input ends at once
            EXPECT_EQ(first, -1);
            EXPECT_EQ(rig.Proc->EofFlag, 1u);
        } else {
            EXPECT_EQ(first, 3);
        }
    }
}

TEST(LocalStream, ReadsAfterTheEnd)
{
    const Bytes data = Numbered(100);
    StreamRig rig(data);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ReadByte(rig.Proc), data[size_t(i)]);
    // Handing out the last byte does not set the flag; it takes a read that finds nothing.
    EXPECT_EQ(rig.Proc->EofFlag, 0u);
    EXPECT_EQ(ReadByte(rig.Proc), -1);
    EXPECT_EQ(rig.Proc->EofFlag, 1u);
    const CallMark mark{rig.Host};
    EXPECT_EQ(ReadByte(rig.Proc), -1);
    // The word is built from two reads of -1: -1 + (-1 * 256) = -257, which is 0xFEFF in 16 bits.
    EXPECT_EQ(ReadWord(rig.Proc), 0xFEFF);
    EXPECT_TRUE(mark.Since().empty());      // the sticky flag keeps the host out of it
    // The first failed read moved the position from 100 to 101. The three byte reads tried under
    // the sticky flag did not move it further.
    EXPECT_EQ(LocalTell(rig.Local), 101u);  // one past where the read was tried
}

// A 100-byte stream, one fill holding all of it; read some, move, read the byte there.
TEST(LocalStream, Repositions)
{
    struct Case {
        const char* name;
        int readFirst;
        uint32_t target;
        bool viaLocalSeek;  // false: LocalReposition, which leaves EofFlag alone
        Calls hostCalls;    // made by the move
        int16_t next;
    };
    const Bytes data = Numbered(100);
    const Case cases[] = {
        {"back to the buffer start", 10, 0, true, {}, data[0]},
        {"one before the current byte", 10, 9, true, {}, data[9]},
        {"forward inside the buffer", 10, 60, true, {}, data[60]},
        {"the last buffered byte", 10, 99, true, {}, data[99]},
        {"Base + Filled goes to the host", 10, 100, true, {"HostSeek(SeekFromStart, 100) = 0"}, -1},
        {"after the end, LocalSeek clears EofFlag", 101, 50, true, {"HostSeek(SeekFromStart, 50) = 0"}, data[50]},
        {"after the end, LocalReposition keeps EofFlag", 101, 50, false, {"HostSeek(SeekFromStart, 50) = 0"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(data);
        for (int i = 0; i < c.readFirst; ++i)
            ReadByte(rig.Proc);
        const CallMark mark{rig.Host};
        const uint16_t status = c.viaLocalSeek ? LocalSeek(c.target, rig.Proc)
                                               : LocalReposition(rig.Local, c.target);
        EXPECT_EQ(status, 0);
        // The calls and the position are checked before the next ReadByte, because that read may
        // refill, which adds calls to the log, and may advance the position.
        EXPECT_EQ(mark.Since(), c.hostCalls);
        EXPECT_EQ(LocalTell(rig.Local), c.target);
        EXPECT_EQ(ReadByte(rig.Proc), c.next);
    }
}

TEST(LocalStream, FailingHostOperations)
{
    const Bytes data = Numbered(200);
    {
        // To the caller a read error looks just like the end of input: -1, EofFlag set, and the
        // position one past the byte that was tried.
        SCOPED_TRACE("a failed read is an empty fill");
        StreamRig rig(data);
        rig.Host.FailRead = true;
        EXPECT_EQ(ReadByte(rig.Proc), -1);
        EXPECT_EQ(rig.Proc->EofFlag, 1u);
        EXPECT_EQ(rig.Host.Calls, (Calls{"HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 0",
                                         "HostRead(2048) = 1, got 0"}));
        EXPECT_EQ(LocalTell(rig.Local), 1u);
    }
    {
        SCOPED_TRACE("a failed tell reads as position 0");
        StreamRig rig(data);
        // Nothing is buffered yet, so this seek reaches the host and really puts it at 100. The
        // failing tell then yields 0, which differs from the wanted 100, and the refill repeats
        // the seek. That costs one call but still reads the right byte.
        LocalSeek(100, rig.Proc);
        rig.Host.FailTell = true;
        EXPECT_EQ(ReadByte(rig.Proc), data[100]);
        EXPECT_EQ(rig.Host.Calls, (Calls{"HostSeek(SeekFromStart, 100) = 0",
                                         "HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 1",
                                         "HostSeek(SeekFromStart, 100) = 0", "HostRead(2048) = 0, got 100"}));
    }
    {
        SCOPED_TRACE("a failed reposition seek: 0xFFFF, and the refill seeks again");
        StreamRig rig(data);
        rig.Host.FailSeek = true;
        EXPECT_EQ(LocalSeek(100, rig.Proc), 0xFFFF);
        // The stream keeps the requested position even though the host did not move. The next
        // refill compares the host's 0 with the wanted 100 and so makes up for the failed seek.
        EXPECT_EQ(LocalTell(rig.Local), 100u);
        rig.Host.FailSeek = false;
        EXPECT_EQ(ReadByte(rig.Proc), data[100]);
        EXPECT_EQ(rig.Host.Calls, (Calls{"HostSeek(SeekFromStart, 100) = 1",
                                         "HostQuery(QueryUse32Bit, 0) = 1", "HostTell() = 0, position 0",
                                         "HostSeek(SeekFromStart, 100) = 0", "HostRead(2048) = 0, got 100"}));
    }
    {
        SCOPED_TRACE("a failed refill seek: the read happens where the host stands");
        StreamRig rig(data);
        rig.Host.Memory.Position = 20;
        rig.Host.FailSeek = true;
        // The stream wanted offset 0, whose byte is 3, but the refill reads on after the failed
        // seek and returns the byte at 20, which is 143.
        EXPECT_EQ(ReadByte(rig.Proc), data[20]);
    }
}

// Offsets with the top bit set must stay positive when widened to the 64-bit Base: a sign-extended
// 0x80000010 would be -2147483632.
TEST(LocalStream, PositionsFrom2To31Up)
{
    for (int32_t use32 : {1, 0}) {
        SCOPED_TRACE(use32 ? "32-bit host" : "64-bit host");
        StreamRig rig({}, FileIdPcx, use32);
        const Bytes placed = Numbered(300);
        rig.Host.Memory.Data = placed.data();
        rig.Host.Memory.Size = placed.size();
        // The host presents the 300 bytes as if they began at 2^31, so no huge input is needed.
        rig.Host.Memory.DataStart = 0x80000000u;
        EXPECT_EQ(LocalSeek(0x80000010u, rig.Proc), 0);
        EXPECT_EQ(rig.Local->Base, 0x80000010LL);
        EXPECT_EQ(ReadByte(rig.Proc), placed[0x10]);
        EXPECT_EQ(LocalTell(rig.Local), 0x80000011u);
        const CallMark mark{rig.Host};
        // The fill at 0x80000010 got the remaining 284 bytes. The target is 240 past Base and the
        // way back lands on Base itself, so both moves stay in the buffer and the host sees
        // neither.
        EXPECT_EQ(LocalSeek(0x80000100u, rig.Proc), 0);
        EXPECT_EQ(ReadByte(rig.Proc), placed[0x100]);
        EXPECT_EQ(LocalSeek(0x80000010u, rig.Proc), 0);
        EXPECT_EQ(ReadByte(rig.Proc), placed[0x10]);
        EXPECT_TRUE(mark.Since().empty());
        // One seek for the whole run, made by the first LocalSeek; the refill found the host in
        // place. The offset is logged as a positive number on both kinds of host.
        EXPECT_EQ(CallsStartingWith(rig.Host, "HostSeek"), Calls{"HostSeek(SeekFromStart, 2147483664) = 0"});
    }
}

// The values follow from adding the bytes, each multiplied by its place, with a missing byte
// counting as -1. A missing byte thus also borrows from the one above: 0x10 - 0x100 - 0x10000 -
// 0x1000000 = 0xFEFEFF10.
TEST(Readers, WordsAndDwordsAtTheEnd)
{
    struct Case { const char* name; Bytes data; bool dword; uint32_t value; };
    const Case cases[] = {
        {"word", {0x34, 0x12}, false, 0x1234},
        {"word, high byte missing", {0x12}, false, 0xFF12},
        {"word at the very end", {}, false, 0xFEFF},
        {"dword", {0x01, 0x02, 0x03, 0x04}, true, 0x04030201},
        {"dword, b3 missing", {0x10, 0x20, 0x30}, true, 0xFF302010},
        {"dword, b2 missing", {0x10, 0x20}, true, 0xFEFF2010},
        {"dword, b1 missing", {0x10}, true, 0xFEFEFF10},
        {"dword at the very end", {}, true, 0xFEFEFEFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig(c.data);
        EXPECT_EQ(c.dword ? ReadDword(rig.Proc) : ReadWord(rig.Proc), c.value);
        // Input of exactly the right length leaves the flag clear; one byte less sets it.
        EXPECT_EQ(rig.Proc->EofFlag, c.data.size() < (c.dword ? 4u : 2u) ? 1u : 0u);
    }
}

TEST(LocalStream, LocalDownHandsTheHostBack)
{
    pcxhost::FaultStream host;
    pcxhost::InitFaultStream(nullptr, 0, &host);
    FilterProc* proc = VwAllocProc();
    LocalStream* local = nullptr;
    VwLocalUp(pcxhost::FaultStreamHost(&host), &local, proc);
    HostStream* back = nullptr;
    VwLocalDown(local, &back);
    EXPECT_EQ(back, pcxhost::FaultStreamHost(&host));
    // Set to something other than null first, so that the check below proves VwLocalDown wrote the
    // null itself.
    back = pcxhost::FaultStreamHost(&host);
    VwLocalDown(nullptr, &back);            // as after a failed VwLocalUp
    EXPECT_EQ(back, nullptr);
    // The proc was given to VwLocalUp, so it is freed only after the stream has been ended.
    VwFreeProc(proc);
    EXPECT_TRUE(host.Calls.empty());        // building and ending a stream reads nothing
}

} // namespace
