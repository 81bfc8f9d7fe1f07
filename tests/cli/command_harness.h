// The harness of pcxhost's command-line tests: a scratch directory per test, pcxhost run in it
// through the shell with its status, standard output and standard error, and small fixtures.
#pragma once

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <csignal>
#  include <sched.h>
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
inline int ProcessId() { return _getpid(); }
#else
inline int ProcessId() { return int(getpid()); }
#endif

struct Outcome {
    int Status;
    std::string Out, Err;
};

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch directory per test; commands run with it as the working directory, so messages
// name files as the test wrote them.
class Command : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id too: other builds of these tests may run at the same time.
        dir = fs::temp_directory_path() /
              ("pcxhost-cli-" + std::to_string(ProcessId()) + "-" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(WriteFile((dir / name).string(), bytes)); }

    // pipeFrom, when given, is a shell command whose output is pcxhost's standard input;
    // stdoutTo where its standard output goes (Out holds it when that is stdout.txt).
    Outcome Run(const std::string& args, const std::string& pipeFrom = "",
                const std::string& stdoutTo = "stdout.txt")
    {
        const char* pcxhost = std::getenv("PCXHOST");
        const std::string command = "cd \"" + dir.string() + "\" && " + (pipeFrom.empty() ? "" : pipeFrom + " | ") +
                                    "\"" + (pcxhost ? pcxhost : "pcxhost") + "\" " + args + " >" + stdoutTo +
                                    " 2>stderr.txt";
        int status = std::system(command.c_str());
#if !defined(_WIN32)
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        Outcome outcome{status, ReadText(dir / "stdout.txt"), ReadText(dir / "stderr.txt")};
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return outcome;
    }

    bool Exists(const std::string& name) const { return fs::exists(dir / name); }

    // Files whose names show a temporary output ("." + name + ".tmp...").
    int Temporaries() const
    {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            count += entry.path().filename().string().find(".tmp") != std::string::npos ? 1 : 0;
        return count;
    }

    fs::path dir;
};

// A valid 4 x 2 8-bit PCX with its palette, in the default fields.
inline Bytes GoodPcx() { return PcxFile(PcxFields{}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctPalette256()); }

inline Bytes Cut(Bytes bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

} // namespace
