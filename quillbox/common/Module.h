#pragma once

// The parts of the program that need large libraries (text recognition over Tesseract, import
// over Poppler, delivery over libcurl) live in small shared modules in libraryFolder(), loaded
// the first time a command uses them, so a start loads only what its command needs. Each module
// exports one C function, the entry, that returns its table of functions; the table starts with
// the version of the header that declares it, so a module from another build is refused.

#include "quillbox/common/Error.h"

#include <string>
#include <vector>

namespace qbx {

// A shared library a module needs, and the Debian package that installs it.
struct ModuleLibrary {
    const char* soname;  // "libtesseract.so.5"
    const char* package; // "libtesseract5"
};

struct ModuleSpec {
    const char* file;    // "libquillbox-ocr.so", in libraryFolder()
    const char* entry;   // the exported function: const void* entry()
    const char* feature; // for messages: "Text recognition"
    int version;         // the table's first member must hold the same number
    std::vector<ModuleLibrary> libraries;
};

// The module, or a library it needs, is not installed; the message names the package.
class ModuleMissing : public Error {
public:
    using Error::Error;
};

// The table the module's entry returns. Loads the module the first time (any thread; later
// calls return at once). Throws ModuleMissing. The module stays loaded until the process ends.
const void* moduleTable(const ModuleSpec& spec);

// Whether the module is loaded in this process; never loads it.
bool moduleLoaded(const ModuleSpec& spec);

// The user's message for a module that could not be loaded from `path`: `fileExists` tells
// whether the file is there, `loaderError` is what dlerror() said.
std::string moduleMissingText(const ModuleSpec& spec, const std::string& path, bool fileExists,
                              const std::string& loaderError);

} // namespace qbx

// Marks a module's entry function as the one symbol its library exports.
#define QBX_MODULE_ENTRY extern "C" __attribute__((visibility("default"))) const void*
