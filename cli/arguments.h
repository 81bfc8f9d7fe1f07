// pcxhost's command line in its own words, for every command it has: CLI11 parses it, and each
// of its errors becomes one "pcxhost: ..." line naming the option and what it takes; "help" and
// "help COMMAND" show the help; "--" ends the options wherever it stands.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace pcxhost {

// A check that the value is a whole number from low to high, else "expected " + what
// ("--page: expected a page number from 1").
CLI::Validator WholeNumber(uint64_t low, uint64_t high, const std::string& what);

// Parses the command line into app. False when the run ends here: *status is 0 after the help
// or the version, 2 after a wrong command line, said in one line on standard error.
bool ParseCommandLine(CLI::App& app, int argc, char** argv, int* status);

// A CLI11 error in pcxhost's words, without the "pcxhost: " in front: args are the arguments
// after the program's name, as given.
std::string ParseErrorInWords(CLI::App& app, const CLI::Error& error, const std::vector<std::string>& args);

} // namespace pcxhost
