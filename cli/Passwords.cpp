/*
 * Turns a password option into the password itself, so it need not stand on the command line.
 * passwordFromArgument passes any value but "-" through unchanged; "-" reads one line from
 * standard input, prompting on stderr and hiding the typing through a scoped NoEcho when standard
 * input is a terminal. passwordFromFile refuses folders and unreadable paths with an Error that
 * names only the path, then takes the file's first line. Both strip a trailing carriage return
 * with dropLineEnd.
 */
#include "Passwords.h"

#include "Command.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/Error.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qbx::cli {

namespace {

// getline has already dropped the '\n', so a CRLF line "secret\r" becomes "secret"; only one '\r'
// goes.
void dropLineEnd(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

// Echo off for as long as it lives, when standard input is a terminal.
class NoEcho {
public:
    // When tcgetattr fails, active_ stays false and the destructor restores nothing; ECHONL still
    // echoes the Enter, and TCSAFLUSH discards input typed beforehand.
    NoEcho() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

} // namespace

std::string passwordFromArgument(const std::string& value, std::string_view prompt) {
    if (value != "-")
        return value;
    std::string line;
    bool read;
    if (::isatty(STDIN_FILENO)) {
        std::cerr << prompt << ": " << std::flush;
        // Lives only across the getline, so echo comes back at the end of this block, also when an
        // exception leaves it.
        NoEcho quiet;
        read = bool(std::getline(std::cin, line));
    } else {
        read = bool(std::getline(std::cin, line));
    }
    if (!read)
        throw UsageError{"no password on standard input"};
    dropLineEnd(line);
    return line;
}

std::string passwordFromFile(const std::string& path) {
    // A pipe is fine ("--password-file <(pass show ftp)"), a folder is not.
    struct stat st {};
    // err is stat's errno, EISDIR for a folder, or 0; when only the open fails, the message uses
    // errno from the open.
    const int err = ::stat(path.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    std::ifstream in;
    if (!err)
        in.open(path, std::ios::binary);
    if (err || !in)
        throw Error("Cannot read the password file " + path + ": " + errnoText(err ? err : errno) +
                    ".");
    std::string line;
    std::getline(in, line);
    // Only badbit counts: an empty file leaves failbit set and yields an empty password.
    if (in.bad())
        throw Error("Cannot read the password file " + path + ".");
    dropLineEnd(line);
    return line;
}

} // namespace qbx::cli
