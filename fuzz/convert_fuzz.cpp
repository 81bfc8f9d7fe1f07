// A file as `pcxhost convert` takes it: identified by content, read by the session driver into
// pages (page assembly and the host's verdict), and each good page written as a PNG file
// through the temporary-then-rename output. The input is the file's bytes alone.
#include "fuzz_host.h"

#include "png_writer.h"
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace fuzzhost;

// Where the PNG files go: one directory per process, removed at exit.
std::string OutputDirectory()
{
    static const std::string dir = [] {
        char name[] = "/tmp/pcxfuzz-convert-XXXXXX";
        if (mkdtemp(name) == nullptr)
            Broken("cannot make a directory for the PNG files");
        static std::string made = name;
        std::atexit([] { rmdir(made.c_str()); });
        return made;
    }();
    return dir;
}

struct Outputs {
    int Written;
};

void WritePage(pcxhost::Page& page, void* context)
{
    Outputs* out = static_cast<Outputs*>(context);
    Check(page.Failure.empty() || page.Pixels == nullptr, "a failed page kept its rows");
    if (!page.Failure.empty())
        return;
    Check(page.Pixels != nullptr, "a good page without rows");
    const std::string path = OutputDirectory() + "/page.png";
    std::string error;
    if (pcxhost::WritePagePng(page, path, true, &error)) {
        ++out->Written;
        Check(std::remove(path.c_str()) == 0, "the PNG file is not where it was written");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint16_t fileId = pcxhost::IdentifyFormat(data, uint32_t(size));
    if (fileId == 0)
        return 0;       // convert refuses it before any module call
    pcxhost::MemoryStream stream;
    pcxhost::InitMemoryStream(data, size, &stream);
    pcxhost::SessionOptions options = {};
    options.FileId = fileId;
    options.KeepRows = true;
    // Small enough that every input runs in milliseconds; the limit's own message is tested
    // elsewhere.
    options.Limits.MaxPages = 16;
    options.Limits.MaxPageBytes = uint64_t(8) << 20;
    Outputs out = {};
    const pcxhost::SessionResult result =
        pcxhost::RunSession(LinkedModule(), &stream.Ops, options, WritePage, &out);
    Check(result.Pages <= 16, "more pages than the limit");
    Check(out.Written <= result.Pages, "more PNG files than pages");
    return 0;
}
