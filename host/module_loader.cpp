// LoadModule and UnloadModule: the platform's loader, the export check, the EntryTable. A build
// with PCXHOST_STATIC_MODULE (WebAssembly) finds the entry points linked into the program.
#include "module_loader.h"

#include <cstring>
#include <list>
#include <mutex>

#if defined(PCXHOST_STATIC_MODULE)
#  include <iterator>
#elif defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#  include <climits>
#endif

namespace pcxhost {

// Turns a module path into a table of typed function pointers, and works out where the module
// lies. Three small functions, OpenLibrary, FindSymbol and CloseLibrary, hide the platform, so the
// code after them is shared. LoadModule opens the library, looks up each name below, then has
// VwGetRtns fill the EntryTable, from which FillModuleEntries takes the typed entries.
// LoadModuleOnce keeps its results in a process-wide list under a mutex, while a module from
// LoadModule belongs to the caller, who ends it with UnloadModule.
const char* const RequiredExports[20] = {
    "VwGetRtns",     "VwAllocProc",     "VwFreeProc",      "VwSetUser",
    "VwGetInfo",     "VwGetData",       "VwSetData",       "VwSetSoRtn",
    "VwLocalUp",     "VwLocalDown",     "VwStreamOpen",    "VwStreamSection",
    "VwStreamRead",  "VwStreamTell",    "VwStreamSeek",    "VwStreamClose",
    "VwStreamReadRecord", "VwDoSpecial", "VwGetSectionData", "VwSetSectionData",
};

namespace {

#if defined(PCXHOST_STATIC_MODULE)
// A build with the module's entry points linked in (WebAssembly, which has no loader): the
// "library" is the program itself, and the path names nothing.
struct LinkedEntry {
    const char* Name;
    void (*Address)(void);
};
// The name is used twice, as text and as the function itself, so the two cannot drift apart. The
// cast gives differently typed functions one storable type; they must be cast back to their own
// type before a call.
#define PCXHOST_LINKED(name) {#name, reinterpret_cast<void (*)(void)>(&name)}
const LinkedEntry LinkedEntries[] = {
    PCXHOST_LINKED(VwGetRtns),     PCXHOST_LINKED(VwAllocProc),     PCXHOST_LINKED(VwFreeProc),
    PCXHOST_LINKED(VwSetUser),     PCXHOST_LINKED(VwGetInfo),       PCXHOST_LINKED(VwGetData),
    PCXHOST_LINKED(VwSetData),     PCXHOST_LINKED(VwSetSoRtn),      PCXHOST_LINKED(VwLocalUp),
    PCXHOST_LINKED(VwLocalDown),   PCXHOST_LINKED(VwStreamOpen),    PCXHOST_LINKED(VwStreamSection),
    PCXHOST_LINKED(VwStreamRead),  PCXHOST_LINKED(VwStreamTell),    PCXHOST_LINKED(VwStreamSeek),
    PCXHOST_LINKED(VwStreamClose), PCXHOST_LINKED(VwStreamReadRecord), PCXHOST_LINKED(VwDoSpecial),
    PCXHOST_LINKED(VwGetSectionData), PCXHOST_LINKED(VwSetSectionData),
};
#undef PCXHOST_LINKED
// Compares the counts only: a name misspelt in one of the lists would show up when LoadModule
// looks it up.
static_assert(std::size(LinkedEntries) == std::size(RequiredExports));
// Returns the table's address as the handle because callers take null for a failed load.
void* OpenLibrary(const std::string&, std::string&) { return const_cast<LinkedEntry*>(LinkedEntries); }
void* FindSymbol(void*, const char* name)
{
    for (const LinkedEntry& entry : LinkedEntries)
        if (std::strcmp(entry.Name, name) == 0)
            return reinterpret_cast<void*>(entry.Address);
    return nullptr;
}
void CloseLibrary(void*) {}
#elif defined(_WIN32)
// Fills error only on failure, and leaves it as it was otherwise.
void* OpenLibrary(const std::string& path, std::string& error)
{
    // LoadLibraryA alone looks for the module's own imports (hostutil.dll) beside the program,
    // not beside the module: the altered search path starts from the module's folder.
    HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr)
        error = "cannot load module " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(handle);
}
void* FindSymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
// RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load with a
// reason instead of ending the process at a later call. RTLD_LOCAL keeps the module's names from
// serving libraries loaded afterwards.
void* OpenLibrary(const std::string& path, std::string& error)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message as it returns it, so it is called once and the result kept.
        const char* reason = dlerror();
        error = "cannot load module " + path + ": " + (reason ? reason : "unknown error");
    }
    return handle;
}
void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void CloseLibrary(void* handle) { dlclose(handle); }
#endif

// The cast checks nothing: Fn must be the type that belongs to the slot, so a slot constant and
// its type have to be changed together.
template <typename Fn>
Fn EntryAt(void* const* table, int slot)
{
    return reinterpret_cast<Fn>(table[slot]);
}

} // namespace

// Needs a non-null getRtns and a table zeroed beforehand, since a slot the module skips is
// recognised only by still being null. On false, entries stays partly filled and must not be used.
bool FillModuleEntries(VwGetRtnsFn getRtns, void** table, ModuleEntries* entries)
{
    *entries = ModuleEntries{};
    ModuleEntries& e = *entries;
    e.GetRtns = getRtns;
    e.GetRtns(table, InterfaceVersion);
    e.StreamOpen = EntryAt<VwStreamOpenFn>(table, EntryStreamOpen);
    e.StreamSection = EntryAt<VwStreamStepFn>(table, EntryStreamSection);
    e.StreamRead = EntryAt<VwStreamStepFn>(table, EntryStreamRead);
    e.StreamTell = EntryAt<VwStreamStepFn>(table, EntryStreamTell);
    e.StreamSeek = EntryAt<VwStreamStepFn>(table, EntryStreamSeek);
    e.GetInfo = EntryAt<VwGetInfoFn>(table, EntryGetInfo);
    e.GetData = EntryAt<VwGetDataFn>(table, EntryGetData);
    e.SetData = EntryAt<VwSetDataFn>(table, EntrySetData);
    e.LocalUp = EntryAt<VwLocalUpFn>(table, EntryLocalUp);
    e.LocalDown = EntryAt<VwLocalDownFn>(table, EntryLocalDown);
    e.AllocProc = EntryAt<VwAllocProcFn>(table, EntryAllocProc);
    e.FreeProc = EntryAt<VwFreeProcFn>(table, EntryFreeProc);
    e.SetUser = EntryAt<VwSetUserFn>(table, EntrySetUser);
    e.SetSoRtn = EntryAt<VwSetSoRtnFn>(table, EntrySetSoRtn);
    e.StreamClose = EntryAt<VwStreamCloseFn>(table, EntryStreamClose);
    // The fifteen entries taken from the table. VwStreamReadRecord, VwDoSpecial, VwGetSectionData
    // and VwSetSectionData are required as exports but not fetched here.
    const void* const needed[] = {
        reinterpret_cast<const void*>(e.StreamOpen), reinterpret_cast<const void*>(e.StreamSection),
        reinterpret_cast<const void*>(e.StreamRead), reinterpret_cast<const void*>(e.StreamTell),
        reinterpret_cast<const void*>(e.StreamSeek), reinterpret_cast<const void*>(e.GetInfo),
        reinterpret_cast<const void*>(e.GetData), reinterpret_cast<const void*>(e.SetData),
        reinterpret_cast<const void*>(e.LocalUp), reinterpret_cast<const void*>(e.LocalDown),
        reinterpret_cast<const void*>(e.AllocProc), reinterpret_cast<const void*>(e.FreeProc),
        reinterpret_cast<const void*>(e.SetUser), reinterpret_cast<const void*>(e.SetSoRtn),
        reinterpret_cast<const void*>(e.StreamClose)};
    for (const void* entry : needed)
        if (entry == nullptr)
            return false;
    return true;
}

bool LoadModule(const std::string& path, LoadedModule& module, std::string& error)
{
    // Drops whatever handle module held without closing it, so a module still loaded must go
    // through UnloadModule first. It also zeroes the EntryTable for the null test in
    // FillModuleEntries.
    module = LoadedModule{};
    void* handle = OpenLibrary(path, error);
    if (handle == nullptr)
        return false;
    // Checked before any module code is called through an entry, and the first missing name is the
    // one reported.
    for (const char* name : RequiredExports) {
        if (FindSymbol(handle, name) == nullptr) {
            error = "module " + path + " does not export " + name;
            CloseLibrary(handle);
            return false;
        }
    }
    // Stored before the entries are filled, so that UnloadModule can close the library if a slot
    // turns out empty.
    module.Handle = handle;
    const auto getRtns = reinterpret_cast<VwGetRtnsFn>(FindSymbol(handle, "VwGetRtns"));
    if (!FillModuleEntries(getRtns, module.EntryTable, &module.Entries)) {
        error = "module " + path + " left an EntryTable slot empty";
        UnloadModule(module);
        return false;
    }
    return true;
}

const ModuleEntries* LoadModuleOnce(const std::string& path, std::string& error)
{
    // The process's loaded modules, by path. Never unloaded: readers in any thread hold their
    // entries, and the operating system unmaps the module at exit. A list, since a process
    // loads one module, or a few in the tests.
    struct Kept {
        std::string Path;
        LoadedModule Module;
    };
    // Held during the load as well, so two threads asking for the same new path load it once, and
    // the second finds it in the list. Paths are compared as text: two spellings of one file make
    // two elements.
    static std::mutex lock;
    static std::list<Kept> kept;        // a list: an element stays where it is as others come
    const std::lock_guard<std::mutex> hold(lock);
    for (const Kept& k : kept)
        if (k.Path == path)
            return &k.Module.Entries;
    LoadedModule module;
    if (!LoadModule(path, module, error))
        return nullptr;
    // Only a successful load is kept, which is why a failed path is tried again. The copy takes
    // over the handle; LoadedModule has no destructor, so the local one going out of scope closes
    // nothing.
    kept.push_back({path, module});
    return &kept.back().Module.Entries;
}

void* ExportedSymbol(const LoadedModule& module, const char* name)
{
    return module.Handle != nullptr ? FindSymbol(module.Handle, name) : nullptr;
}

// Does nothing harmful on a module that is not loaded, or twice in a row, because the handle is
// reset to null. Entries copied out earlier must not be called afterwards.
void UnloadModule(LoadedModule& module)
{
    if (module.Handle != nullptr)
        CloseLibrary(module.Handle);
    module = LoadedModule{};
}

std::string ModulePathBeside(const void* address)
{
#if defined(PCXHOST_STATIC_MODULE)
    (void)address;
    return "(linked in)";
#elif defined(_WIN32)
    HMODULE self = nullptr;
    char path[MAX_PATH];
    DWORD length = 0;
    // The unchanged-refcount flag means no FreeLibrary is owed for self. If the lookup fails,
    // length stays 0 and the empty path becomes "." below.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &self))
        length = GetModuleFileNameA(self, path, MAX_PATH);
    std::string dir(path, length);
    const size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "\\pcxfilter.dll";
#else
    Dl_info info = {};
    // For an address in /opt/app/libhost.so the result is /opt/app/libpcxfilter.so. When dladdr
    // finds nothing, "./x" is cut at its slash and leaves ".", the current directory.
    std::string dir = dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "./x";
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/libpcxfilter.so";
#endif
}

std::string DefaultModulePath()
{
#if defined(PCXHOST_STATIC_MODULE)
    return "(linked in)";
#elif defined(_WIN32)
    char self[MAX_PATH];
    // A null module handle asks for the program's own executable, not for the library this code
    // may be part of.
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, length);
    const size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "\\pcxfilter.dll";
#else
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives -1 and falls back to the current directory.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = length > 0 ? std::string(self, size_t(length)) : std::string("./x");
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/libpcxfilter.so";
#endif
}

} // namespace pcxhost
