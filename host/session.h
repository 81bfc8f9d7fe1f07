// The session driver: one whole file through the module, in the calling order the module relies
// on (VwAllocProc, VwSetUser, VwLocalUp, VwSetSoRtn, VwStreamOpen; per section VwStreamSection and
// VwStreamRead until BreakSection or BreakEnd; VwStreamClose, VwLocalDown, VwFreeProc), each
// section assembled into a Page. Built on the step-wise FileSession (file_session.h), whose So
// routines hand their events to the page assembly.
#pragma once

#include "module_loader.h"
#include "page.h"
#include "trace.h"

#include <cstdint>
#include <string>

namespace pcxhost {

// Guards against runaway files. Zero fields take the defaults.
struct SessionLimits {
    int MaxPages;               // sections read at most; default 1024
    uint64_t MaxPageBytes;      // rows of one page held at most; default 512 MiB
};
constexpr int DefaultMaxPages = 1024;
constexpr uint64_t DefaultMaxPageBytes = uint64_t(512) << 20;

struct SessionOptions {
    uint16_t FileId;            // what VwStreamOpen is told
    bool KeepRows;              // false: headers, palettes and counts only (pcxhost info)
    int OnlyPage;               // 0: every page; N: rows of page N only, and stop after it
    const TraceSink* Trace;     // null: no trace
    SessionLimits Limits;
    // Asks for option 112 around VwLocalUp (8 bits in 4 planes as RGBA), with the module's
    // default read buffer; false leaves the option store as it is.
    bool DeliverRgba;
};

// Receives each page as soon as its section ends or fails; the page may be moved from.
using PageHandler = void (*)(Page& page, void* context);

struct SessionResult {
    std::string FormatName;     // FileInfo.FormatName as the module wrote it ("" if it did not)
    int Pages;                  // pages handed to the handler
    std::string Failure;        // the session could not start or broke off; empty otherwise
    std::string Note;           // a limit that ended the session early; empty otherwise
};

// Runs one whole session over stream (which stays the caller's). The result says whether the
// session ran; each page carries its own failure and warnings.
SessionResult RunSession(const ModuleEntries& module, HostStream* stream,
                         const SessionOptions& options, PageHandler handler, void* context);

} // namespace pcxhost
