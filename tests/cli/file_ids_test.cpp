// The file ids a user names with --file-id, and the formats' names in pcxhost's messages.
#include "file_ids.h"

#include <gtest/gtest.h>

using namespace pcxhost;

namespace {

struct FileIdCase {
    const char* text;
    uint16_t fileId;
};

const FileIdCase FileIdCases[] = {
    {"pcx", 1502}, {"DCX", 1539}, {"Ami", 5002}, {"1502", 1502},
    {"65535", 65535}, {"0", 0}, {"65536", 0}, {"-3", 0}, {"12x", 0}, {"", 0}, {"tiff", 0},
};

TEST(ParseFileId, NamesAndNumbers)
{
    for (const FileIdCase& c : FileIdCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFileId(c.text), c.fileId);
    }
}

TEST(FileIdName, TheThreeFormatsAndAnyOtherId)
{
    EXPECT_EQ(FileIdName(1502), "PCX");
    EXPECT_EQ(FileIdName(1539), "DCX");
    EXPECT_EQ(FileIdName(5002), "Ami Pro Snapshot");
    EXPECT_EQ(FileIdName(1000), "file id 1000");
}

} // namespace
