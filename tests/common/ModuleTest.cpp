#include "quillbox/common/Module.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/delivery/DeliveryModule.h"
#include "quillbox/ocr/OcrModule.h"
#include "quillbox/pdfimport/ImportModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace qbx {
namespace {

const std::vector<const ModuleSpec*> kModules = {&ocr::ocrModule(), &pdfimport::importModule(),
                                                 &delivery::deliveryModule()};

// What a user reads when a module cannot be loaded: the package to install, never the loader's
// own words for a library that is missing.
TEST(Module, MissingTextNamesThePackage) {
    const ModuleSpec& spec = ocr::ocrModule();
    const std::string path = "/opt/q/lib/quillbox/libquillbox-ocr.so";
    struct Case {
        bool fileExists;
        std::string loaderError;
        std::string says;
        std::string never;
    } cases[] = {
        // The module itself is not there: it comes with the program's own package.
        {false, path + ": cannot open shared object file: No such file or directory",
         "Text recognition (OCR) is not installed: " + path +
             " is missing (install the package quillbox again).",
         "shared object"},
        // A library it needs is missing: the Debian package that holds that library.
        {true, "libtesseract.so.5: cannot open shared object file: No such file or directory",
         "Text recognition (OCR) needs the package libtesseract5, which is not installed: "
         "install it with \"sudo apt install libtesseract5\".",
         "shared object"},
        {true, "liblept.so.5: cannot open shared object file: No such file or directory",
         "needs the package liblept5,", "shared object"},
        // A library the table does not know is named as it is.
        {true, "libfoo.so.1: cannot open shared object file: No such file or directory",
         "Text recognition (OCR) needs the library libfoo.so.1, which is not installed", "apt"},
        // A module from another build: reinstall, with the loader's reason as detail.
        {true, path + ": undefined symbol: _ZN3qbx3fooEv",
         "does not fit this quillbox (install the package quillbox again). " + path +
             ": undefined symbol",
         "needs the"},
    };
    for (const Case& c : cases) {
        const std::string text = moduleMissingText(spec, path, c.fileExists, c.loaderError);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find(c.never), std::string::npos) << text;
    }
}

// Loading: a module that is not there is ModuleMissing (not a crash, not a loader text); the
// real ones load once, stay loaded and hand over their table.
TEST(Module, LoadsOnceOrReportsMissing) {
    const ModuleSpec absent{"libquillbox-absent.so", "qbx_absent_module", "Absent things", 1, {}};
    EXPECT_FALSE(moduleLoaded(absent));
    try {
        moduleTable(absent);
        FAIL() << "an absent module loaded";
    } catch (const ModuleMissing& e) {
        EXPECT_EQ(std::string(e.what()), "Absent things is not installed: " + libraryFolder() +
                                             "libquillbox-absent.so is missing (install the "
                                             "package quillbox again).");
    }
    // A module under the name of another's file: its entry is not there.
    const ModuleSpec wrongEntry{"libquillbox-ocr.so", "qbx_absent_module", "Misnamed", 1, {}};
    EXPECT_THROW(moduleTable(wrongEntry), ModuleMissing);
    for (const ModuleSpec* spec : kModules) {
        const void* table = moduleTable(*spec);
        ASSERT_NE(table, nullptr) << spec->file;
        EXPECT_EQ(*static_cast<const int*>(table), spec->version);
        EXPECT_EQ(moduleTable(*spec), table);
        EXPECT_TRUE(moduleLoaded(*spec)) << spec->file;
    }
    // A table of another version is refused.
    ModuleSpec older = ocr::ocrModule();
    older.file = "libquillbox-import.so";
    older.entry = "qbx_import_module";
    older.version = 0;
    EXPECT_THROW(moduleTable(older), ModuleMissing);
}

std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> buffer;
    while (p && fgets(buffer.data(), buffer.size(), p.get()))
        text += buffer.data();
    return text;
}

std::set<std::string> neededLibraries(const std::string& file) {
    std::set<std::string> names;
    std::istringstream lines(output("readelf -d '" + file + "'"));
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find("Shared library: [");
        if (open != std::string::npos)
            names.insert(line.substr(open + 17, line.find(']', open) - open - 17));
    }
    return names;
}

// Each module's message table names every library the module brings in beyond what the command
// line program loads anyway, with the Debian package that really holds it here.
TEST(Module, TablesNameThePackagesOfTheLibrariesTheModulesNeed) {
    std::set<std::string> cli = neededLibraries(executableFolder() + "quillbox-cli");
    cli.insert("ld-linux-x86-64.so.2"); // the C library's own, always there
    ASSERT_FALSE(cli.empty());
    for (const ModuleSpec* spec : kModules) {
        std::set<std::string> named;
        for (const ModuleLibrary& l : spec->libraries) {
            named.insert(l.soname);
            const std::string owner = output(std::string("dpkg -S '*/") + l.soname + "' 2>/dev/null");
            EXPECT_EQ(owner.rfind(std::string(l.package) + ":", 0), 0u)
                << l.soname << " is in " << owner << ", not " << l.package;
        }
        for (const std::string& lib : neededLibraries(executableFolder() + spec->file)) {
            if (!cli.count(lib)) {
                EXPECT_TRUE(named.count(lib)) << spec->file << " needs " << lib
                                              << ", which its table does not name";
            }
        }
    }
}

} // namespace
} // namespace qbx
