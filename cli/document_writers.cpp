// LoadWriterObject: the TIFF or PDF writer object, from the directory that PCXHOST_WRITERS_DIR
// names relative to the executable (the same in the build tree as where it is installed).
#include "document_writers.h"

#include "convert_document.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace pcxhost {

const char* WriterObjectFile(WriterObject object)
{
    return object == WriterObject::Tiff ? "pcxhost-tiff.so" : "pcxhost-pdf.so";
}

namespace {

// The directory of the running executable (symbolic links resolved), or empty.
std::string ExecutableDirectory()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string path(self, size_t(length));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where the object is, or empty with what follows "..., which " in its line.
std::string ObjectPath(WriterObject object, std::string* which)
{
    const std::string directory = ExecutableDirectory();
    // An absolute path: dlopen searches no directory of its own for a name with a slash.
    if (directory.empty()) {
        *which = "cannot be found: pcxhost does not know where it was started from";
        return {};
    }
    const std::string path = directory + "/" PCXHOST_WRITERS_DIR "/" + WriterObjectFile(object);
    struct stat there = {};
    if (stat(path.c_str(), &there) != 0) {
        *which = "is not installed: there is no " + path;
        return {};
    }
    return path;
}

std::string Line(WriterObject object, DocumentFormat format, const std::string& which)
{
    return std::string(format == DocumentFormat::Tiff ? "TIFF" : "PDF") + " output needs " +
           WriterObjectFile(object) + ", which " + which;
}

// The object's table, or null with *which set.
const DocumentWriters* OpenObject(WriterObject object, std::string* which)
{
    const std::string path = ObjectPath(object, which);
    if (path.empty())
        return nullptr;
    // Bound now, so that a missing library is said here rather than at the first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *which = std::string("cannot be loaded: ") + (reason != nullptr ? reason : path.c_str());
        return nullptr;
    }
    const auto entry = reinterpret_cast<DocumentWritersEntry>(dlsym(handle, DocumentWritersSymbol));
    const DocumentWriters* writers = entry != nullptr ? entry() : nullptr;
    if (writers == nullptr || writers->StructSize != sizeof(DocumentWriters) ||
        std::string(writers->Version) != PCXHOST_VERSION ||
        (object == WriterObject::Tiff ? writers->BeginTiffPage == nullptr : writers->WritePdf == nullptr)) {
        *which = "is not this pcxhost's (" PCXHOST_VERSION "): " + path;
        dlclose(handle);
        return nullptr;
    }
    return writers;
}

} // namespace

bool WriterObjectInstalled(WriterObject object, DocumentFormat format, std::string* error)
{
    std::string which;
    if (!ObjectPath(object, &which).empty())
        return true;
    *error = Line(object, format, which);
    return false;
}

const DocumentWriters* LoadWriterObject(WriterObject object, DocumentFormat format, std::string* error)
{
    struct Outcome {
        bool Tried;
        const DocumentWriters* Writers;
        std::string Which;          // why Writers is null
    };
    static std::mutex lock;
    static Outcome outcomes[2];
    const std::lock_guard<std::mutex> hold(lock);
    Outcome& outcome = outcomes[object == WriterObject::Tiff ? 0 : 1];
    if (!outcome.Tried) {
        outcome.Tried = true;
        outcome.Writers = OpenObject(object, &outcome.Which);
    }
    if (outcome.Writers == nullptr)
        *error = Line(object, format, outcome.Which);
    return outcome.Writers;
}

} // namespace pcxhost
