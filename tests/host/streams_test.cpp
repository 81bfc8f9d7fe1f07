// The host's FileStream and MemoryStream: the same operations give the same answers over the
// same bytes, both pairs of position operations work, and a file past 4 GiB keeps its
// 64-bit positions while the 32-bit tell refuses; a memory block may stand there too.
#include "host_stream.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

using namespace pcxhost;

namespace {

// Named after the running test too: CTest runs the cases of one fixture side by side.
std::string TempPath(const std::string& name)
{
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return (std::filesystem::temp_directory_path() / ("pcxhost-" + std::string(test) + "-" + name))
        .string();
}

// A stream over 100 bytes 0, 1, ..., 99, of either kind.
struct StreamUnderTest {
    const char* name;
    std::function<HostStream*()> open;
};

Bytes Hundred()
{
    Bytes bytes(100);
    for (int i = 0; i < 100; ++i)
        bytes[size_t(i)] = uint8_t(i);
    return bytes;
}

class Streams : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = TempPath("streams.bin");
        ASSERT_TRUE(WriteFile(path, data));
        std::string error;
        ASSERT_TRUE(OpenFileStream(path, &file, &error)) << error;
        InitMemoryStream(data.data(), data.size(), &memory);
    }
    void TearDown() override
    {
        CloseFileStream(&file);
        std::remove(path.c_str());
    }
    Bytes data = Hundred();
    std::string path;
    FileStream file;
    MemoryStream memory;
};

// One operation and what it must answer; every case starts at position 0.
struct OpCase {
    const char* name;
    std::function<void(HostStream*)> check;
};

const OpCase OpCases[] = {
    {"read delivers what is there and no more", [](HostStream* s) {
         uint8_t buffer[150] = {};
         uint32_t got = 0;
         EXPECT_EQ(s->Read(s, buffer, 150, &got), 0);
         EXPECT_EQ(got, 100u);
         EXPECT_EQ(buffer[99], 99);
         EXPECT_EQ(s->Read(s, buffer, 10, &got), 0);
         EXPECT_EQ(got, 0u);                     // at the end: nothing, and no error
     }},
    {"32-bit seek and tell", [](HostStream* s) {
         EXPECT_EQ(s->Seek(s, SeekFromStart, 40), 0);
         uint32_t at = 0;
         EXPECT_EQ(s->Tell(s, &at), 0);
         EXPECT_EQ(at, 40u);
         uint8_t byte = 0;
         uint32_t got = 0;
         s->Read(s, &byte, 1, &got);
         EXPECT_EQ(byte, 40);
     }},
    {"64-bit seek and tell", [](HostStream* s) {
         EXPECT_EQ(s->Seek64(s, SeekFromStart, 77), 0);
         int64_t at = 0;
         EXPECT_EQ(s->Tell64(s, &at), 0);
         EXPECT_EQ(at, 77);
     }},
    {"seek from the end, as the trailing palette search does", [](HostStream* s) {
         EXPECT_EQ(s->Seek(s, SeekFromEnd, 0), 0);
         uint32_t at = 0;
         EXPECT_EQ(s->Tell(s, &at), 0);
         EXPECT_EQ(at, 100u);
         EXPECT_EQ(s->Seek64(s, SeekFromEnd, -10), 0);
         int64_t at64 = 0;
         s->Tell64(s, &at64);
         EXPECT_EQ(at64, 90);
     }},
    {"seek past the end reads nothing", [](HostStream* s) {
         EXPECT_EQ(s->Seek(s, SeekFromStart, 4000), 0);
         uint8_t byte = 0;
         uint32_t got = 7;
         EXPECT_EQ(s->Read(s, &byte, 1, &got), 0);
         EXPECT_EQ(got, 0u);
     }},
    {"bad seeks fail and leave the position", [](HostStream* s) {
         s->Seek64(s, SeekFromStart, 5);
         EXPECT_NE(s->Seek64(s, SeekFromStart, -1), 0);
         EXPECT_NE(s->Seek64(s, 1, 0), 0);       // origin 1 is none the module uses
         int64_t at = 0;
         s->Tell64(s, &at);
         EXPECT_EQ(at, 5);
     }},
    {"QueryUse32Bit answers 0: the 64-bit pair", [](HostStream* s) {
         EXPECT_EQ(s->Query(s, QueryUse32Bit, 0), 0);
     }},
    {"ReadAt reads at a position", [](HostStream* s) {
         uint8_t bytes[3] = {};
         EXPECT_EQ(ReadAt(s, 97, bytes, 3), 3u);
         EXPECT_EQ(bytes[2], 99);
         EXPECT_EQ(ReadAt(s, 98, bytes, 3), 2u);
     }},
};

TEST_F(Streams, FileAndMemoryAnswerAlike)
{
    for (const OpCase& c : OpCases) {
        SCOPED_TRACE(c.name);
        for (HostStream* s : {&file.Ops, &memory.Ops}) {
            SCOPED_TRACE(s == &file.Ops ? "FileStream" : "MemoryStream");
            s->Seek64(s, SeekFromStart, 0);
            c.check(s);
        }
    }
}

TEST_F(Streams, MemoryReadsCanBeCapped)
{
    memory.MaxReadBytes = 7;
    uint8_t buffer[32];
    uint32_t got = 0;
    EXPECT_EQ(memory.Ops.Read(&memory.Ops, buffer, 32, &got), 0);
    EXPECT_EQ(got, 7u);
    uint8_t whole[20];
    EXPECT_EQ(ReadAt(&memory.Ops, 0, whole, 20), 20u);  // ReadAt gathers short reads
    EXPECT_EQ(whole[19], 19);
}

// A block placed at 4 GiB - 2: the positions before it read as zeros, reads run on into the
// block, the end is the block's end, and the 32-bit tell refuses what it cannot hold.
TEST(MemoryStream, BlockPlacedBeyondFourGiB)
{
    const Bytes block = {0xA1, 0xA2, 0xA3};
    MemoryStream memory;
    InitMemoryStream(block.data(), block.size(), &memory);
    memory.DataStart = (uint64_t(1) << 32) - 2;
    HostStream* s = &memory.Ops;
    uint8_t bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ReadAt(s, memory.DataStart - 2, bytes, 8), 5u);
    EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0, 0, 0xA1, 0xA2, 0xA3, 0xEE}));
    EXPECT_EQ(s->Seek64(s, SeekFromEnd, -1), 0);
    int64_t at = 0;
    EXPECT_EQ(s->Tell64(s, &at), 0);
    EXPECT_EQ(at, int64_t(memory.DataStart) + 2);
    uint32_t at32 = 7;
    EXPECT_NE(s->Tell(s, &at32), 0);
    EXPECT_EQ(at32, 7u);
}

TEST(FileStream, MissingFileIsAnError)
{
    FileStream stream;
    std::string error;
    EXPECT_FALSE(OpenFileStream(TempPath("no-such-file"), &stream, &error));
    EXPECT_FALSE(error.empty());
}

// A sparse file of 5 GiB with bytes at 4 GiB + 10: the 64-bit pair reaches them, the 32-bit
// tell refuses a position it cannot hold, and the 32-bit seek still reaches the low 4 GiB.
TEST(FileStream, BeyondFourGiB)
{
    const std::string path = TempPath("large.bin");
    const int64_t marker = (int64_t(1) << 32) + 10;
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
#if defined(_WIN32)
        ASSERT_EQ(_fseeki64(out, marker, SEEK_SET), 0);
#else
        ASSERT_EQ(fseeko(out, off_t(marker), SEEK_SET), 0);
#endif
        const uint8_t bytes[3] = {0xAB, 0xCD, 0xEF};
        if (std::fwrite(bytes, 1, 3, out) != 3) {
            std::fclose(out);
            std::remove(path.c_str());
            GTEST_SKIP() << "this file system will not hold a sparse 4 GiB file";
        }
        std::fclose(out);
    }
    FileStream stream;
    std::string error;
    ASSERT_TRUE(OpenFileStream(path, &stream, &error)) << error;
    HostStream* s = &stream.Ops;
    EXPECT_EQ(s->Seek64(s, SeekFromStart, marker), 0);
    uint8_t got[3] = {};
    uint32_t count = 0;
    EXPECT_EQ(s->Read(s, got, 3, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(got[1], 0xCD);
    int64_t at = 0;
    EXPECT_EQ(s->Tell64(s, &at), 0);
    EXPECT_EQ(at, marker + 3);
    uint32_t at32 = 12345;
    EXPECT_NE(s->Tell(s, &at32), 0);
    EXPECT_EQ(at32, 12345u);                     // untouched when it does not fit
    EXPECT_EQ(s->Seek(s, SeekFromStart, 0xFFFFFFF0u), 0);   // unsigned, not negative
    EXPECT_EQ(s->Tell64(s, &at), 0);
    EXPECT_EQ(at, int64_t(0xFFFFFFF0u));
    CloseFileStream(&stream);
    std::remove(path.c_str());
}

} // namespace
