// quillbox-cli: the core of Quillbox from the command line, on the same code paths as the GUI.
#include "Command.h"
#include "Temporaries.h"

#include "qbx/Version.h"
#include "quillbox/common/Error.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace qbx::cli {

// A function-local static, so the list is built on first use, whatever order the files' static
// objects are constructed in.
std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

namespace {

void printHelp(std::ostream& out) {
    // A copy is sorted, so the shared list keeps its registration order for the lookup in main.
    auto list = commands();
    std::sort(list.begin(), list.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    out << "usage: quillbox-cli <command> [arguments]\n"
           "       quillbox-cli --help | --version\n\ncommands:\n";
    for (const auto& c : list)
        out << "  " << c.synopsis << "\n      " << c.summary << "\n";
    out << "\nExit status: 0 success, 1 failure, 2 usage error, 3 a feeder scan stopped at a "
           "paper jam or double feed\n(the pages scanned before it are kept), 130 or 143 an "
           "import stopped by SIGINT or SIGTERM\n(the pages imported before it are kept).\n";
}

// GNU long options: "--name=value" is "--name value". Nothing after a lone "--" is touched.
std::vector<std::string> splitLongOptions(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    // Cleared at the first lone "--", which is itself passed on unchanged, since it has no '='.
    bool options = true;
    for (const auto& a : args) {
        if (a == "--")
            options = false;
        const auto eq = a.find('=');
        // The split is at the first '=' and needs a name before it: "--out=a=b" gives "--out",
        // "a=b", while "--=x" and "-o=x" pass through whole.
        if (options && a.size() > 2 && a.starts_with("--") && eq != std::string::npos && eq > 2) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

// Stops at a lone "--", so a "--help" after it reaches the command as a plain argument.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

} // namespace
} // namespace qbx::cli

int main(int argc, char** argv) {
    using namespace qbx::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(std::cerr);
        return kUsage;
    }
    // Only the first argument is checked here; a "--help" further on is handled per command below.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return kOk;
    }
    if (args[0] == "--version") {
        std::cout << "quillbox-cli " << qbx::kVersion << "\n";
        return kOk;
    }
    const auto& list = commands();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Command& c) { return c.name == args[0]; });
    if (it == list.end()) {
        std::cerr << "quillbox-cli: unknown command '" << args[0] << "' (see --help)\n";
        return kUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Per-command help is answered before any clean-up or option splitting, so it never touches
    // files.
    if (asksForHelp(rest)) {
        std::cout << "usage: quillbox-cli " << it->synopsis << "\n  " << it->summary << "\n";
        return kOk;
    }
    try {
        // Inside the try, so a failure here exits with kFailed before the command runs.
        removeTemporariesOfKilledRuns();
        return it->run(splitLongOptions(rest));
    } catch (const UsageError& e) {
        std::cerr << "quillbox-cli " << it->name << ": " << e.message << "\nusage: quillbox-cli "
                  << it->synopsis << "\n";
        return kUsage;
    } catch (const std::exception& e) {
        std::cerr << "quillbox-cli " << it->name << ": " << e.what() << "\n";
        return kFailed;
    }
}
