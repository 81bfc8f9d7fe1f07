// One file open in a loaded module, driven call by call: VwAllocProc, VwSetUser, VwLocalUp, the
// host's So routines, VwStreamOpen; then VwStreamSection, VwStreamRead, VwStreamTell,
// VwStreamSeek, VwGetData and VwSetData as the caller likes; VwStreamClose, VwLocalDown,
// VwFreeProc. RunSession is built on it, and tests and fuzz targets drive the same calls.
// Every call into the module leaves a "> " line in the trace (trace.h).
#pragma once

#include "host_routines.h"
#include "module_loader.h"
#include "trace.h"

#include <cstdint>
#include <string>

namespace pcxhost {

struct SessionSetup {
    uint16_t FileId;            // what VwStreamOpen is told
    SoConsumer Consumer;        // what the So routines hand each event to
    const TraceSink* Trace;     // null: no trace; else the stream is traced as well
    uint32_t OmittedRoutines;   // RoutineBit(id) for each So routine left to the module's own
    // Options put in the process-wide store for VwLocalUp, which reads them once for the
    // stream; SetOptions false leaves the store as it is.
    bool SetOptions;
    uint32_t ReadBufferKiB;     // option 111; 0 removes it (the module's default)
    bool DeliverRgba;           // option 112: 8 bits in 4 planes come as RGBA
};


// The module keeps the addresses of Routines (User1), of the record itself (User2) and of
// Tracing: a FileSession stays where it is from OpenFileSession to CloseFileSession.
struct FileSession {
    const ModuleEntries* Module;
    FilterProc* Proc;           // null when VwAllocProc refused
    LocalStream* Local;         // null when VwLocalUp refused; FilterProc and LocalStream are
                                // there for tests that look at record bytes
    HostStream* Given;          // what VwLocalUp was handed: the caller's stream, or Tracing
    TracingStream Tracing;      // over the caller's stream when there is a trace
    HostRoutines Routines;
    FileInfo Info;              // as VwStreamOpen wrote it; FormatName always ends in a zero
    uint16_t OpenStatus;        // what VwStreamOpen returned
};

// Opens stream (which stays the caller's) in the module. False with a one-line reason when the
// module cannot give a FilterProc or a LocalStream; call CloseFileSession either way.
bool OpenFileSession(const ModuleEntries& module, HostStream* stream, const SessionSetup& setup,
                     FileSession* session, std::string* failure);

uint16_t SessionSection(FileSession* session);
uint16_t SessionRead(FileSession* session);
uint16_t SessionTell(FileSession* session);
uint16_t SessionSeek(FileSession* session);
SaveData SessionGetData(FileSession* session);
// VwSetData; the So routines' row count follows the Row of the record handed back.
void SessionSetData(FileSession* session, const SaveData& data);

// VwStreamClose and VwLocalDown once VwLocalUp succeeded, then VwFreeProc once VwAllocProc did.
// Returns the stream VwLocalDown handed back (null when there was none).
HostStream* CloseFileSession(FileSession* session);

} // namespace pcxhost
