#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qbx {

// Command-line arguments are name–value pairs: the value of a name is the argument after it.
// Names compare without regard to case, the last pair wins, and a name standing last has no
// value — so a name alone never switches anything on. `args` excludes the program itself.
std::string GetArgument(const std::vector<std::string>& args, std::string_view name);

// True when some argument equals `text` exactly.
bool HasArgument(const std::vector<std::string>& args, std::string_view text);

// What a start's arguments ask for. `Unknown` names the first argument that looks like an
// option ("-…") but is none of the program's: not --help or --version, not the value after one
// of the program's names, not -otosource, and none of Qt's documented options (with its value).
// `args` excludes the program itself; QApplication may already have taken Qt's options out.
struct CommandLineRequest {
    enum class Kind { Run, Help, Version, Unknown };
    Kind kind = Kind::Run;
    std::string unknown{}; // the first argument refused, for Kind::Unknown
};

// Looks only for --help and --version, skipping the value after each of the program's names, so
// that they can be answered before anything needs a display.
CommandLineRequest::Kind helpOrVersion(const std::vector<std::string>& args);

// The whole check, for the arguments that remain once Qt has taken its own.
CommandLineRequest checkCommandLine(const std::vector<std::string>& args);

// The text --help prints: how to start the program and its arguments, one a line.
std::string commandLineHelp();

// ASCII lower case (names, extensions, markers are ASCII).
std::string lowerAscii(std::string_view s);

} // namespace qbx
