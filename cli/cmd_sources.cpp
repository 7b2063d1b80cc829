// quillbox-cli sources: the scanners the source manager offers, the default one marked.
#include "Command.h"

#include "quillbox/scanning/TScanner.h"

#include <iostream>

namespace qbx::cli {
namespace {

int runSources(const std::vector<std::string>& args) {
    if (!args.empty())
        throw UsageError{"unexpected argument '" + args[0] + "'"};
    auto& scanner = scanning::TheScanner();
    try {
        scanner.OpenManager();
    } catch (const scanning::EScannerError&) {
        // Without any source there is no default either; say what that means.
        if (scanner.SourceNames().empty()) {
            scanner.CloseManager();
            throw std::runtime_error("No scanners found");
        }
        throw;
    }
    const auto names = scanner.SourceNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        std::cout << (static_cast<int>(i) == scanner.SourceIndex() ? "* " : "  ") << names[i]
                  << "\n";
    scanner.CloseManager();
    return kOk;
}

const Registration reg{
    {"sources", "sources", "list the scanners; * marks the default", runSources}};

} // namespace
} // namespace qbx::cli
