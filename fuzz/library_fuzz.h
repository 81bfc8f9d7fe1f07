// What the targets over libpcxread share: the invariant checks whose breach aborts the run, and
// the module beside the target kept loaded for the whole run.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace libraryfuzz {

[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what)
{
    if (!holds)
        Broken(what);
}

inline void CheckMessage(const char* message)
{
    Check(message != nullptr && std::strchr(message, '\n') == nullptr, "a reason that is not one line");
}

// Each reader loads the module and unloads it at pcxread_close. libFuzzer keeps reading the
// coverage counters of every instrumented object it has seen, so the module must stay mapped:
// one reference held for the whole run, which no dlclose takes back.
inline void KeepModuleLoaded()
{
    static const bool held = [] {
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = length > 0 ? std::string(self, size_t(length)) : std::string("./x");
        dir = dir.substr(0, dir.find_last_of('/'));
        return dlopen((dir + "/libpcxfilter.so").c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
    }();
    Check(held, "the module beside the target does not load");
}

} // namespace libraryfuzz
