// Output files that appear whole or not at all: written under a temporary name in the same
// directory, then renamed to the asked name. An existing file is replaced only when asked.
#pragma once

#include <cstdio>
#include <string>

namespace pcxhost {

struct OutputFile {
    std::FILE* File;            // open for writing while the output is being made; else null
    std::string TempPath;       // ".NAME.tmpPID-N" beside the asked name
    std::string FinalPath;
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

} // namespace pcxhost
