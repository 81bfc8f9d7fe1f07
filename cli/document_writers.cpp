// LoadDocumentWriters: the TIFF or PDF writer object, from the directory that PCXHOST_WRITERS_DIR
// names relative to the executable (the same in the build tree as where it is installed).
#include "document_writers.h"

#include "convert_document.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcxhost {

const char* DocumentWritersFile(DocumentFormat format)
{
    return format == DocumentFormat::Tiff ? "pcxhost-tiff.so" : "pcxhost-pdf.so";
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

} // namespace

const DocumentWriters* LoadDocumentWriters(DocumentFormat format, std::string* error)
{
    const std::string kind = format == DocumentFormat::Tiff ? "TIFF" : "PDF";
    const std::string file = DocumentWritersFile(format);
    const std::string directory = ExecutableDirectory();
    const std::string need = kind + " output needs " + file + ", which ";
    // An absolute path: dlopen searches no directory of its own for a name with a slash.
    if (directory.empty()) {
        *error = need + "cannot be found: pcxhost does not know where it was started from";
        return nullptr;
    }
    const std::string path = directory + "/" PCXHOST_WRITERS_DIR "/" + file;
    struct stat there = {};
    if (stat(path.c_str(), &there) != 0) {
        *error = need + "is not installed: there is no " + path;
        return nullptr;
    }
    // Bound now, so that a missing library is said here rather than at the first call.
    void* object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr) {
        const char* reason = dlerror();
        *error = need + "cannot be loaded: " + (reason != nullptr ? reason : path);
        return nullptr;
    }
    const auto entry = reinterpret_cast<DocumentWritersEntry>(dlsym(object, DocumentWritersSymbol));
    const DocumentWriters* writers = entry != nullptr ? entry() : nullptr;
    if (writers == nullptr || writers->StructSize != sizeof(DocumentWriters) ||
        std::string(writers->Version) != PCXHOST_VERSION ||
        (format == DocumentFormat::Pdf && writers->WritePdf == nullptr)) {
        *error = need + "is not this pcxhost's (" PCXHOST_VERSION "): " + path;
        dlclose(object);
        return nullptr;
    }
    return writers;
}

} // namespace pcxhost
