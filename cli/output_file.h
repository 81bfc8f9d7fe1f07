// Output files that appear whole or not at all: written under a temporary name in the same
// directory, then renamed to the asked name. An existing file is replaced only when asked.
// Temporaries still being written are known to a signal handler that removes them when the
// process is interrupted; the names carry the process id and a random part, so a temporary an
// earlier run left behind is never taken for one of this run's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pcxhost {

struct OutputFile {
    std::FILE* File;            // open for writing while the output is being made; else null
    std::string TempPath;       // ".NAME.tmpPID-N" beside the asked name
    std::string FinalPath;
    int InterruptSlot;          // where the interrupt handler knows TempPath; -1 for nowhere
};

// The name that means standard output: written straight through, no temporary file, and
// nothing to rename or remove.
constexpr const char* StandardOutputPath = "-";

// Creates the temporary file. False with a reason in error ("is a directory" for a directory).
bool BeginOutput(const std::string& path, OutputFile* output, std::string* error);
// Closes the temporary file and gives it the asked name. Without replace, an existing file
// at that name is left alone and the call fails. On failure the temporary file is removed.
bool CommitOutput(OutputFile* output, bool replace, std::string* error);
// Closes and removes the temporary file.
void AbandonOutput(OutputFile* output);

bool PathExists(const std::string& path);

// Which file a path names, however it is spelled (links, "./", another directory's ".."):
// device and inode, or on Windows volume serial and file index. Known is false when the path
// names no file that can be looked at.
struct FileIdentity {
    bool Known;
    uint64_t Device;
    uint64_t Inode;
};
FileIdentity IdentityOf(const std::string& path);
bool SameFile(const FileIdentity& a, const FileIdentity& b);   // false unless both are known

// On SIGINT, SIGTERM, SIGHUP or SIGQUIT (Ctrl-C or Ctrl-Break on Windows), remove every
// temporary output being written, then end the process as the signal would. Call once, before
// any output begins.
void RemoveTemporariesOnInterrupt();

} // namespace pcxhost
