// What the unit tables share: a FilterProc with its LocalStream over the host library's
// FaultStream, built and torn down through the module's own entry points, and the read-buffer
// option of the host.
#pragma once

#include "fixtures.h"
#include "fault_stream.h"
#include "scoped_option.h"

#include "input/local_stream.h"
#include "input/readers.h"
#include "interface/filter_proc.h"

#include <optional>

// Option 111 (ReadBufferOption), the read-buffer size in KiB.
struct ScopedBufferOption : ScopedOption {
    explicit ScopedBufferOption(std::optional<uint32_t> sizeKiB) : ScopedOption(ReadBufferOption, sizeKiB) {}
};

// A FilterProc opened on bytes: VwAllocProc, VwLocalUp, VwStreamOpen with the file id; undone
// in reverse order. Tests that hand the FilterProc buffers of their own take them back first.
struct StreamRig {
    Bytes Data;
    pcxhost::FaultStream Host;      // Host.Memory: the position, short reads, where Data stands
    FilterProc* Proc = nullptr;
    LocalStream* Local = nullptr;
    FileInfo Info = {};

    explicit StreamRig(Bytes data, uint16_t fileId = FileIdPcx, int32_t use32BitAnswer = 1)
        : Data(std::move(data))
    {
        pcxhost::InitFaultStream(Data.data(), Data.size(), &Host);
        Host.Memory.Use32Bit = use32BitAnswer;
        Proc = VwAllocProc();
        VwLocalUp(pcxhost::FaultStreamHost(&Host), &Local, Proc);
        VwStreamOpen(Local, fileId, nullptr, &Info, Proc);
    }
    ~StreamRig()
    {
        VwStreamClose(Local, Proc);
        HostStream* back = nullptr;
        VwLocalDown(Local, &back);
        VwFreeProc(Proc);
    }
    StreamRig(const StreamRig&) = delete;
    StreamRig& operator=(const StreamRig&) = delete;
};
