// The step-wise session: the documented calling order, and the host's lines for each call.
#include "file_session.h"

#include "pcxfilter/hostutil.h"

#include <mutex>

namespace pcxhost {

namespace {

// The store is process-wide: sessions that set options take turns from setting them to the
// VwLocalUp that reads them, and put the earlier values back after it, so each stream gets its
// own host's values and a host sharing the process keeps its own.
std::mutex OptionTurn;

// An option's value as it stood before a session changed it. Present is false when the store had
// none, or one whose size is not that of Value; RestoreOption then sets a null value of size 0.
struct SavedOption {
    uint32_t Id;
    bool Present;
    uint32_t Value;
};

// Reads the earlier value before overwriting it, in two separate calls on the store, so the caller
// holds OptionTurn. A null value is passed on with size 0.
SavedOption SetOption(uint32_t id, const uint32_t* value)
{
    SavedOption saved = {id, false, 0};
    uint32_t size = sizeof saved.Value;
    saved.Present = UTGetGlobalOption(id, &saved.Value, &size) == 0 && size == sizeof saved.Value;
    UTSetGlobalOption(id, value, value != nullptr ? sizeof *value : 0);
    return saved;
}

void RestoreOption(const SavedOption& saved)
{
    UTSetGlobalOption(saved.Id, saved.Present ? &saved.Value : nullptr,
                      saved.Present ? sizeof saved.Value : 0);
}

void LocalUpWithOptions(FileSession* session, const SessionSetup& setup)
{
    // Without SetOptions the store is neither changed nor locked, and LocalUp runs with whatever
    // the process has set.
    if (!setup.SetOptions) {
        session->Module->LocalUp(session->Given, &session->Local, session->Proc);
        return;
    }
    // Held until both values are back. Released sooner, another session could save this one's
    // values as the earlier ones and later restore them.
    std::lock_guard<std::mutex> turn(OptionTurn);
    const uint32_t rgba = setup.DeliverRgba ? 1 : 0;
    // A size of 0 KiB sets null rather than the number 0, so an earlier host value does not reach
    // this session, while the RGBA option is always set to 0 or 1.
    const SavedOption buffer = SetOption(ReadBufferOption, setup.ReadBufferKiB != 0 ? &setup.ReadBufferKiB : nullptr);
    const SavedOption deliver = SetOption(DeliverRgbaOption, &rgba);
    session->Module->LocalUp(session->Given, &session->Local, session->Proc);
    RestoreOption(deliver);
    RestoreOption(buffer);
}

bool Tracing(const FileSession* session) { return session->Routines.Trace != nullptr; }

// Callers on the per-line path ask Tracing first, so that no line is built for nobody.
void Note(const FileSession* session, const std::string& line)
{
    const TraceSink* trace = session->Routines.Trace;
    if (trace != nullptr)
        trace->Write(trace->Context, "> " + line);
}

// One of the four calls that may call back into the host: "> " before it, "< " and its
// status after it.
uint16_t Step(FileSession* session, VwStreamStepFn entry, const char* name)
{
    if (Tracing(session))
        Note(session, name);
    // Lines traced by callbacks during this call fall between its "> " and "< " lines.
    const uint16_t status = entry(session->Local, session->Proc);
    const TraceSink* trace = session->Routines.Trace;
    if (trace != nullptr)
        trace->Write(trace->Context, std::string("< ") + name + " = " + std::to_string(status));
    return status;
}

} // namespace

// Returns false, with failure filled in, only when AllocProc or LocalUp gives null. The session
// must then stay at its address until closed, because User2, the module's user data and, when
// tracing, Given point into it; module must outlive it too.
bool OpenFileSession(const ModuleEntries& module, HostStream* stream, const SessionSetup& setup,
                     FileSession* session, std::string* failure)
{
    *session = FileSession{};
    session->Module = &module;
    // Stands until StreamOpen answers, so an early return does not leave the zero that means
    // success.
    session->OpenStatus = StatusFailed;
    session->Routines.Consumer = setup.Consumer;
    session->Routines.Trace = setup.Trace;
    session->Routines.User2 = session;
    session->Given = stream;
    if (setup.Trace != nullptr) {
        InitTracingStream(stream, *setup.Trace, &session->Tracing);
        session->Given = &session->Tracing.Ops;
    }

    session->Proc = module.AllocProc();
    Note(session, session->Proc == nullptr ? "VwAllocProc = null" : "VwAllocProc");
    if (session->Proc == nullptr) {
        *failure = "the module could not allocate a FilterProc";
        return false;
    }
    module.SetUser(&session->Routines, session, session->Proc);
    Note(session, "VwSetUser");
    LocalUpWithOptions(session, setup);
    Note(session, session->Local == nullptr ? "VwLocalUp = null" : "VwLocalUp");
    if (session->Local == nullptr) {
        *failure = "the module could not build its LocalStream";
        // Proc is still held here; CloseFileSession frees it and skips the calls that need Local.
        return false;
    }
    RegisterHostRoutines(module, session->Proc, setup.OmittedRoutines, &session->Routines);

    session->OpenStatus = module.StreamOpen(session->Local, setup.FileId, nullptr, &session->Info,
                                            session->Proc);
    // Ends the text within its array whatever the module wrote, since the trace line below reads
    // up to a zero.
    session->Info.FormatName[sizeof session->Info.FormatName - 1] = '\0';
    Note(session, "VwStreamOpen(" + std::to_string(setup.FileId) + ") = " +
                      std::to_string(session->OpenStatus) + ", FormatName \"" +
                      session->Info.FormatName + "\"");
    // True even when StreamOpen refused the file, so callers check OpenStatus before going on.
    return true;
}

uint16_t SessionSection(FileSession* session)
{
    return Step(session, session->Module->StreamSection, "VwStreamSection");
}

uint16_t SessionRead(FileSession* session)
{
    return Step(session, session->Module->StreamRead, "VwStreamRead");
}

uint16_t SessionTell(FileSession* session)
{
    return Step(session, session->Module->StreamTell, "VwStreamTell");
}

uint16_t SessionSeek(FileSession* session)
{
    return Step(session, session->Module->StreamSeek, "VwStreamSeek");
}

// Call SessionTell first when the current position is wanted, as this only fetches the record.
SaveData SessionGetData(FileSession* session)
{
    SaveData data = {};
    session->Module->GetData(&data, session->Proc);
    if (Tracing(session))
        Note(session, "VwGetData = " + SaveDataText(data));
    return data;
}

// Only hands over the record; SessionSeek afterwards makes the module move to it.
void SessionSetData(FileSession* session, const SaveData& data)
{
    session->Module->SetData(&data, session->Proc);
    // The host's row count follows the restored position. The inner cast keeps 16 bits without
    // sign: a Row of -1 becomes 65535, not 4294967295.
    session->Routines.Row = uint32_t(uint16_t(data.Row));
    if (Tracing(session))
        Note(session, "VwSetData(" + SaveDataText(data) + ")");
}

// Also for a session whose opening failed. With tracing, the stream returned is the session's own
// wrapper, not the one passed to OpenFileSession.
HostStream* CloseFileSession(FileSession* session)
{
    HostStream* back = nullptr;
    // Proc is null after a failed AllocProc or an earlier close, so a second call does nothing.
    if (session->Proc == nullptr)
        return back;
    if (session->Local != nullptr) {
        session->Module->StreamClose(session->Local, session->Proc);
        Note(session, "VwStreamClose");
        session->Module->LocalDown(session->Local, &back);
        Note(session, std::string("VwLocalDown") +
                          (back == session->Given ? "" : ", handed back another stream"));
        session->Local = nullptr;
    }
    // Last, because StreamClose still takes Proc.
    session->Module->FreeProc(session->Proc);
    Note(session, "VwFreeProc");
    session->Proc = nullptr;
    return back;
}

} // namespace pcxhost
