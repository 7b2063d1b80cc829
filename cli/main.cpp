// quillbox-cli: the core of Quillbox from the command line, on the same code paths as the GUI.
#include "Command.h"

#include "qbx/Version.h"
#include "quillbox/common/Error.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace qbx::cli {

std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

namespace {

void printHelp(std::ostream& out) {
    auto list = commands();
    std::sort(list.begin(), list.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    out << "usage: quillbox-cli <command> [arguments]\n"
           "       quillbox-cli --help | --version\n\ncommands:\n";
    for (const auto& c : list)
        out << "  " << c.synopsis << "\n      " << c.summary << "\n";
    out << "\nExit status: 0 success, 1 failure, 2 usage error.\n";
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
    try {
        return it->run({args.begin() + 1, args.end()});
    } catch (const UsageError& e) {
        std::cerr << "quillbox-cli " << it->name << ": " << e.message << "\nusage: quillbox-cli "
                  << it->synopsis << "\n";
        return kUsage;
    } catch (const std::exception& e) {
        std::cerr << "quillbox-cli " << it->name << ": " << e.what() << "\n";
        return kFailed;
    }
}
