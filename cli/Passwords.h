#pragma once

// Passwords for quillbox-cli commands, kept out of the process list: every command that takes
// a password also takes it from a file or from standard input.

#include <string>
#include <string_view>

namespace qbx::cli {

// The password a password option's value stands for: "-" is the next line of standard input
// (typed without echo, after `prompt`, when standard input is a terminal), anything else the
// password itself. Several "-" options take one line each, in the order they are given.
// Throws UsageError when standard input holds no more lines.
std::string passwordFromArgument(const std::string& value, std::string_view prompt);

// The first line of the file `path` (without its line end): a password kept in a file that
// only its owner may read. Throws Error naming the file, never its contents.
std::string passwordFromFile(const std::string& path);

} // namespace qbx::cli
