// Loading a filter module by path and calling it only through the EntryTable it fills:
// the first thing every host does. dlopen on Linux, LoadLibrary on Windows; a build with
// PCXHOST_STATIC_MODULE (WebAssembly, which loads no library) finds the entry points linked in.
#pragma once

#include "pcxfilter/pcxfilter.h"

#include <string>

namespace pcxhost {

// The entry points of one loaded module, typed. All but GetRtns, GetSectionData and
// SetSectionData come from the EntryTable (interface version 30).
struct ModuleEntries {
    VwGetRtnsFn GetRtns;
    VwStreamOpenFn StreamOpen;
    VwStreamStepFn StreamSection, StreamRead, StreamTell, StreamSeek;
    VwGetInfoFn GetInfo;
    VwGetDataFn GetData;
    VwSetDataFn SetData;
    VwLocalUpFn LocalUp;
    VwLocalDownFn LocalDown;
    VwAllocProcFn AllocProc;
    VwFreeProcFn FreeProc;
    VwSetUserFn SetUser;
    VwSetSoRtnFn SetSoRtn;
    VwStreamCloseFn StreamClose;
};

struct LoadedModule {
    void* Handle = nullptr;             // dlopen / LoadLibrary handle; null when not loaded
    void* EntryTable[EntryTableSize] = {};
    ModuleEntries Entries = {};
};

// The twenty names a module must export.
extern const char* const RequiredExports[20];

// Loads the module at path, checks that it exports all twenty entry points and fills the
// EntryTable. False with a one-line reason in error when any step fails (nothing stays loaded).
bool LoadModule(const std::string& path, LoadedModule& module, std::string& error);
void UnloadModule(LoadedModule& module);

// The module at path, loaded on the first call for that path and kept for the rest of the
// process, so that opening one file after another does not load and unload it each time
// (bench/pcxread_open_bench: a pcxread open and close took 79 us with the load, takes 0.07 us).
// Safe from several threads at once. Null with the reason in error when it cannot be loaded; a
// later call tries again. A build that links the module in answers here with its own entries.
const ModuleEntries* LoadModuleOnce(const std::string& path, std::string& error);

// Fills table (EntryTableSize slots) through getRtns and entries from it: how a host that links
// the module statically (the fuzz targets, the fault-injection tests) reaches it. False when
// the module left a slot empty.
bool FillModuleEntries(VwGetRtnsFn getRtns, void** table, ModuleEntries* entries);

// The address a loaded module exports under name, or null.
void* ExportedSymbol(const LoadedModule& module, const char* name);

// The module installed beside the running program (libpcxfilter.so or pcxfilter.dll).
std::string DefaultModulePath();
// The module installed beside the executable or library that holds address (a library's own
// function: a library finds the module beside itself, wherever the program is).
std::string ModulePathBeside(const void* address);

} // namespace pcxhost
