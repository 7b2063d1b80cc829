#pragma once

// A shell command run as a user would (quillbox-cli, or an independent tool that checks a file).

#include <cstdio>
#include <string>

namespace qbx::test {

// The command's standard output; `status`, when given, receives pclose's status (-1 when the
// command could not be started).
inline std::string runCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
    }
    const int rc = p ? ::pclose(p) : -1;
    if (status)
        *status = rc;
    return out;
}

} // namespace qbx::test
