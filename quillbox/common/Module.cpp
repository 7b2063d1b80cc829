/*
 * Loads each module on first use with dlopen, calls its entry function and keeps the returned
 * table in a map keyed by file name. All of this runs under one mutex, so concurrent first calls
 * load a module once. Every returned table passes a version check against the spec. Each failure
 * becomes a ModuleMissing whose text moduleMissingText picks from what is known about the failure.
 */
#include "quillbox/common/Module.h"

#include "quillbox/common/ProgramFolder.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace qbx {

namespace {

// The mutex and the map are function-local statics, built on first use.
std::mutex& loadLock() {
    static std::mutex m;
    return m;
}

// Tables of the modules loaded so far, by file name.
std::map<std::string, const void*>& loaded() {
    static std::map<std::string, const void*> tables;
    return tables;
}

// "libtesseract.so.5: cannot open shared object file: ..." -> "libtesseract.so.5"
std::string missingLibrary(const std::string& loaderError) {
    const auto at = loaderError.find(": cannot open shared object file");
    return at == std::string::npos ? std::string() : loaderError.substr(0, at);
}

} // namespace

std::string moduleMissingText(const ModuleSpec& spec, const std::string& path, bool fileExists,
                              const std::string& loaderError) {
    const std::string feature = spec.feature;
    if (!fileExists)
        return feature + " is not installed: " + path +
               " is missing (install the package quillbox again).";
    const std::string library = missingLibrary(loaderError);
    // A name without '/' is a soname the loader could not find. It is matched against
    // spec.libraries to name the package to install; without a match, the library itself is named.
    if (!library.empty() && library.find('/') == std::string::npos) {
        for (const ModuleLibrary& l : spec.libraries) {
            if (library == l.soname)
                return feature + " needs the package " + l.package +
                       ", which is not installed: install it with \"sudo apt install " +
                       l.package + "\".";
        }
        return feature + " needs the library " + library +
               ", which is not installed: install the package that holds it.";
    }
    return feature + " cannot be used: " + path +
           " does not fit this quillbox (install the package quillbox again). " + loaderError;
}

const void* moduleTable(const ModuleSpec& spec) {
    std::lock_guard lock(loadLock());
    const std::string path = libraryFolder() + spec.file;
    const auto fits = [&](const void* table) {
        // A table whose first int differs from spec.version is refused on every call, whether it
        // is cached or not.
        if (*static_cast<const int*>(table) != spec.version)
            throw ModuleMissing(
                moduleMissingText(spec, path, true, "another version of its functions"), path);
        return table;
    };
    if (const auto it = loaded().find(spec.file); it != loaded().end())
        return fits(it->second);
    // Every symbol is bound now, so a library that does not fit fails here rather than in the
    // middle of a command; local, so the module's copies of our code never replace the caller's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        // stat tells a missing module file apart from one that is present but cannot be loaded.
        struct stat st{};
        throw ModuleMissing(
            moduleMissingText(spec, path, ::stat(path.c_str(), &st) == 0, why ? why : ""), path);
    }
    using Entry = const void* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, spec.entry));
    const void* table = entry ? entry() : nullptr;
    // A missing entry or a null table closes the handle again; on success the handle is never
    // closed, so the module stays loaded.
    if (!table) {
        dlclose(handle);
        throw ModuleMissing(moduleMissingText(spec, path, true, std::string("no ") + spec.entry),
                            path);
    }
    loaded()[spec.file] = table;
    return fits(table);
}

bool moduleLoaded(const ModuleSpec& spec) {
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, and the dlclose
    // drops the reference that call added.
    void* handle = dlopen((libraryFolder() + spec.file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace qbx
