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

// ASCII lower case (names, extensions, markers are ASCII).
std::string lowerAscii(std::string_view s);

} // namespace qbx
