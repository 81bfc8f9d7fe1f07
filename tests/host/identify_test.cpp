// Identification by content: the leading bytes of real files and of near misses.
#include "identify.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pcxhost;

namespace {

// Checks that IdentifyFormat returns the right file id for leading bytes, and 0 for what it must
// refuse. A table of short heads covers the individual rules, then fixture-built files cover whole
// headers. IdentifyWhole serves the later tests by passing as much of a file as identification
// looks at. The length passed matters throughout, since the same four bytes can be accepted alone
// and refused once more of the header is visible.
struct IdentifyCase {
    const char* name;
    Bytes head;
    uint16_t fileId;
};

// Several rows differ from an accepted one in a single respect: {10, 5, 1, 8} is PCX, while
// version 6, encoding 2 or 0 bits in its place gives 0. The cut-short rows pass their true length,
// so a missing byte must lead to refusal and not to a read past the end.
const IdentifyCase IdentifyCases[] = {
    {"DCX leading number", {0xB1, 0x68, 0xDE, 0x3A, 0x08}, FileIdDcx},
    {"DCX number cut short", {0xB1, 0x68, 0xDE}, 0},
    {"Ami Pro Snapshot", {'S', 'S', 0x10, 0x00}, FileIdAmiSnapshot},
    {"one S", {'S'}, 0},
    {"PCX version 5, run-length", {10, 5, 1, 8}, FileIdPcx},
    {"PCX version 0, plain", {10, 0, 0, 1}, FileIdPcx},
    {"PCX version 3", {10, 3, 1, 4}, FileIdPcx},
    {"PCX version 1 was never written", {10, 1, 1, 8}, 0},
    {"PCX version 6 is unknown", {10, 6, 1, 8}, 0},
    {"PCX encoding 2", {10, 5, 2, 8}, 0},
    {"PCX with 0 bits per pixel", {10, 5, 1, 0}, 0},
    {"PCX header cut after 3 bytes", {10, 5, 1}, 0},
    {"text", {'h', 'e', 'l', 'l', 'o'}, 0},
    {"PNG", {0x89, 'P', 'N', 'G'}, 0},
    {"empty", {}, 0},
};

TEST(IdentifyFormat, LeadingBytes)
{
    for (const IdentifyCase& c : IdentifyCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdentifyFormat(c.head.data(), uint32_t(c.head.size())), c.fileId);
    }
}

TEST(IdentifyFormat, FixtureFilesOfEachFormat)
{
    const Bytes pcx = PcxFile(PcxFields{}, {Bytes(4, 1), Bytes(4, 2)});
    const Bytes dcx = DcxFile({pcx});
    const Bytes ami = AmiFile(AmiFields{}, {Bytes(4, 1), Bytes(4, 2)});
    // IdentifyBytes is passed without looking at the file's size, so each of these fixtures must
    // be at least that long.
    EXPECT_EQ(IdentifyFormat(pcx.data(), IdentifyBytes), FileIdPcx);
    EXPECT_EQ(IdentifyFormat(dcx.data(), IdentifyBytes), FileIdDcx);
    EXPECT_EQ(IdentifyFormat(ami.data(), IdentifyBytes), FileIdAmiSnapshot);
}

uint16_t IdentifyWhole(const Bytes& file)
{
    // The smaller of the two lengths is passed, so a 12-byte text never claims more than its 12
    // bytes.
    return IdentifyFormat(file.data(), uint32_t(std::min<size_t>(file.size(), IdentifyBytes)));
}

TEST(IdentifyFormat, EveryWrittenPcxVersionAndEncoding)
{
    // Five versions, two encodings and four depths make 40 headers. Version 1 is left out because
    // the table above expects it to be refused.
    for (uint8_t version : {0, 2, 3, 4, 5})
        for (uint8_t encoding : {0, 1})
            for (uint8_t bits : {1, 2, 4, 8}) {
                SCOPED_TRACE("version " + std::to_string(version) + ", encoding " +
                             std::to_string(encoding) + ", " + std::to_string(bits) + " bits");
                const PcxFields fields{.Version = version, .Encoding = encoding, .BitsPerPlane = bits};
                EXPECT_EQ(IdentifyWhole(PcxFile(fields, {Bytes(4, 1), Bytes(4, 2)})), FileIdPcx);
            }
}

// Other programs' files that begin as ours do are refused once the whole header is seen; the
// block count 0x0801050A of a large memo file reads as "10, version 5, run-length, 8 bits".
TEST(IdentifyFormat, LookAlikesAreRefused)
{
    // The block count is stored low byte first. A count of 10 begins 0A 00 00 00, which already
    // fails as 0 bits per pixel, but 0x0801050A begins 0A 05 01 08 and can only be refused by
    // bytes after the fourth.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"dBase memo file of 9 blocks", DbaseMemoFile(10, std::vector<std::string>(9, "a memo"))},
        {"dBase memo file of 134 million blocks", DbaseMemoFile(0x0801050A, {"a memo", "another"})},
        {"database container index", DatabaseIndexFile(10, 4)},
        {"C64 paint picture", C64PaintFile(0x11)},
        {"text that starts with SS", {'S', 'S', 'H', '-', '2', '.', '0', '-', 'x', 'y', 'z', '\n'}},
        {"SS and a header of zeros", Concat({{'S', 'S'}, Bytes(16, 0)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdentifyWhole(c.file), 0);
    }
    // The same leading number is accepted when only four bytes are given, so a caller that passes
    // so few gets a weaker answer.
    const Bytes memo = DbaseMemoFile(0x0801050A, {"a memo"});
    EXPECT_EQ(IdentifyFormat(memo.data(), 4), FileIdPcx);     // four bytes cannot tell
}

} // namespace
