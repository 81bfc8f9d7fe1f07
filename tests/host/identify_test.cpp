// Identification by content: the leading bytes of real files and of near misses.
#include "identify.h"

#include "fixtures.h"

#include <gtest/gtest.h>

using namespace pcxhost;

namespace {

struct IdentifyCase {
    const char* name;
    Bytes head;
    uint16_t fileId;
};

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
    EXPECT_EQ(IdentifyFormat(pcx.data(), IdentifyBytes), FileIdPcx);
    EXPECT_EQ(IdentifyFormat(dcx.data(), IdentifyBytes), FileIdDcx);
    EXPECT_EQ(IdentifyFormat(ami.data(), IdentifyBytes), FileIdAmiSnapshot);
}

} // namespace
