/*
 * Finds and deletes temporary files left in one folder by interrupted writes. isOurTempName
 * recognises each temporary naming form and extracts the writer's process number from it.
 * removeStaleTempFiles walks the folder and keeps only regular files changed before the run began.
 * It deletes such a file only when writerGone reports that the process which wrote it no longer
 * exists.
 */
#include "quillbox/common/TempFiles.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx {

namespace {

// The limit of 18 digits keeps the std::stoll calls below from overflowing, since a long long's
// limit has 19 digits.
bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
}

// "<pid>-<n>" at `from`, up to the end of the name.
bool pidAndSerial(const std::string& name, std::size_t from, long long* pid) {
    // Example: "scan.pdf.~1234-7", read from just after "~", gives pid 1234; the serial must be
    // digits but is not returned.
    const std::size_t dash = name.find('-', from);
    if (dash == std::string::npos || !allDigits(name.substr(from, dash - from)) ||
        !allDigits(name.substr(dash + 1)))
        return false;
    *pid = std::stoll(name.substr(from, dash - from));
    return true;
}

bool writerGone(long long pid) {
    if (pid <= 0)
        return true;
    if (pid == ::getpid())
        return true; // a file older than this run cannot be this run's
    // Signal 0 only probes. ESRCH means no such process; EPERM means one exists under another
    // user, so its file is kept.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

bool isOurTempName(const std::string& name, long long* pid) {
    long long number = 0;
    bool ours = false;
    if (name == "pages.ini.new") {
        ours = true;
    } else if (const auto tilde = name.rfind(".~"); tilde != std::string::npos && tilde > 0) {
        // The check tilde > 0 rejects a name that starts with ".~", which has no target name
        // before the marker.
        ours = pidAndSerial(name, tilde + 2, &number);
    } else if (const auto part = name.rfind(".part"); part != std::string::npos && part > 0) {
        ours = pidAndSerial(name, part + 5, &number);
    } else if (name.ends_with(".tmp") &&
               (name.starts_with(".quillbox.ini.") || name.starts_with(".scan11.dll."))) {
        // ".<settings file>.<pid>.<n>.tmp"
        const std::string stem = name.substr(0, name.size() - 4);
        const auto serialDot = stem.rfind('.');
        // Example: ".quillbox.ini.4321.2.tmp" gives the stem ".quillbox.ini.4321.2"; serialDot is
        // the dot before "2" and pidDot the one before "4321", so pid is 4321.
        const auto pidDot = serialDot == std::string::npos || serialDot == 0
                                ? std::string::npos
                                : stem.rfind('.', serialDot - 1);
        if (pidDot != std::string::npos && pidDot > 0 && allDigits(stem.substr(serialDot + 1)) &&
            allDigits(stem.substr(pidDot + 1, serialDot - pidDot - 1))) {
            number = std::stoll(stem.substr(pidDot + 1, serialDot - pidDot - 1));
            ours = true;
        }
    }
    if (ours && pid)
        *pid = number;
    return ours;
}

int removeStaleTempFiles(const std::string& folder,
                         std::chrono::system_clock::time_point runStart) {
    namespace fs = std::filesystem;
    // An empty folder stays "", which the iterator fails to open, so 0 is returned.
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    const auto startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(runStart.time_since_epoch()).count();
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        long long pid = 0;
        if (!isOurTempName(name, &pid))
            continue;
        const std::string path = dir + name;
        struct stat st {};
        // lstat is used rather than stat, so a symbolic link carrying one of these names is
        // neither followed nor removed, and folders are skipped.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const long long mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        // Both values count nanoseconds since the system clock's epoch. A file touched during this
        // run may belong to a write still in progress.
        if (mtimeNs >= startNs || !writerGone(pid))
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace qbx
