#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qbx::cli {

// Exit codes of quillbox-cli.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1; // one-line message on stderr
inline constexpr int kUsage = 2;  // usage message on stderr
// A feeder scan stopped at a paper jam or a double feed; the pages before it are kept.
inline constexpr int kFeedStopped = 3;

// Thrown by a command for a usage error (unknown option, missing argument).
struct UsageError {
    std::string message;
};

struct Command {
    std::string name;
    std::string synopsis; // "pdf -o OUT.pdf [options] PAGE.jpg..."
    std::string summary;  // one line for --help
    std::function<int(const std::vector<std::string>& args)> run;
};

// Each subcommand lives in its own cmd_<name>.cpp and registers itself with a static
// Registration object, so adding one touches no shared file.
std::vector<Command>& commands();

struct Registration {
    explicit Registration(Command c) { commands().push_back(std::move(c)); }
};

} // namespace qbx::cli
