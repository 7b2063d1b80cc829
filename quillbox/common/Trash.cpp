/*
 * Carries out the trash moves declared in Trash.h with plain POSIX calls. moveToTrash asks
 * volumeOf_ for the file system of the group's first item. It picks the home trash when that trash
 * shares the device, otherwise the trash folders at the volume's top. It then hands each ready
 * folder to tryFolder until every item is moved. tryFolder reserves one suffixed name per item by
 * creating its .trashinfo file with O_EXCL, then renames the files in.
 */
#include "quillbox/common/Trash.h"

#include "quillbox/common/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable reads as empty, which the callers treat like a missing value.
    return v ? v : "";
}

// The folder above `path` ("/a/b/" -> "/a", "/a" -> "/", "a" -> ".").
std::string parentOf(std::string path) {
    // Trailing slashes are dropped but never the last character, so "/" is its own parent;
    // ensureFolders and volumeOfPath end their upward walks on that.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string realFolder(const std::string& folder) {
    char buf[PATH_MAX];
    // When realpath fails, for example because the folder is gone, the folder comes back as given.
    return ::realpath(folder.c_str(), buf) ? std::string(buf) : folder;
}

// The path made absolute, its folder with links resolved (the file itself is kept as named).
std::string absolutePath(const std::string& path) {
    std::string p = path;
    if (p.empty() || p.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            p = std::string(cwd) + "/" + p;
    }
    const std::string folder = realFolder(parentOf(p));
    // The root case avoids a doubled slash: folder "/" and name "a.jpg" give "/a.jpg".
    return (folder == "/" ? "" : folder) + "/" + baseName(p);
}

// A folder of ours: made (mode 0700) when missing; it must then be a real folder.
bool ensureFolder(const std::string& path, bool owned) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR. errno is set to
    // ENOTDIR so that the caller's recorded reason matches the rejection.
    if (!S_ISDIR(st.st_mode) || (owned && st.st_uid != ::getuid())) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The home trash may need its parents too ($XDG_DATA_HOME need not exist yet).
bool ensureFolders(const std::string& path) {
    if (ensureFolder(path, false))
        return true;
    // Only a missing folder (ENOENT) is worth climbing for; the recursion ends at "/", whose
    // parent is itself.
    if (errno != ENOENT)
        return false;
    const std::string parent = parentOf(path);
    return parent != path && ensureFolders(parent) && ensureFolder(path, false);
}

bool ensureTrashFolders(const std::string& trash) {
    return ensureFolder(trash + "/files", false) && ensureFolder(trash + "/info", false);
}

// "img0003.jpg" -> "img0003 (2).jpg"; the first try keeps the name.
std::string nameWithSuffix(const std::string& name, int k) {
    if (k == 1)
        return name;
    const std::string suffix = " (" + std::to_string(k) + ")";
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name rather than an extension, so ".notes" becomes ".notes (2)"
    // while "a.tar.gz" becomes "a.tar (2).gz".
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    // Local time with no zone offset; the 19 characters fit in 32 bytes.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

std::string trashInfoPathValue(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte is escaped on its own, so UTF-8 "é" becomes "%C3%A9" and a space becomes "%20".
    for (const unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("-_.!~*'()/").find(char(c)) != std::string_view::npos;
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An empty VolumeOf falls back to volumeOfPath; a caller can pass its own function to decide which
// device each path reports.
Trash::Trash(std::string homeTrash, VolumeOf volumeOf)
    : home_(homeTrash.empty() ? homeTrashFolder() : std::move(homeTrash)),
      volumeOf_(volumeOf ? std::move(volumeOf) : VolumeOf(&Trash::volumeOfPath)) {}

std::string Trash::homeTrashFolder() {
    // XDG Base Directory: a relative XDG_DATA_HOME is invalid and ignored.
    const std::string data = env("XDG_DATA_HOME");
    if (!data.empty() && data.front() == '/')
        return data + (data.back() == '/' ? "" : "/") + "Trash";
    std::string home = env("HOME");
    // A relative HOME is treated like an unset one, and the password database is asked instead.
    if (home.empty() || home.front() != '/') {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "";
    }
    // Without an absolute home the result is empty, and moveToTrash then has no home volume to
    // compare against.
    if (home.empty() || home.front() != '/')
        return {};
    return home + (home.back() == '/' ? "" : "/") + ".local/share/Trash";
}

std::optional<Trash::Volume> Trash::volumeOfPath(const std::string& path) {
    std::string p = path.empty() ? "." : path;
    struct stat st {};
    // The walk climbs until some ancestor exists, so a path not yet created reports its nearest
    // existing ancestor's file system; nullopt comes only when not even "/" can be examined.
    while (::lstat(p.c_str(), &st) != 0) {
        const std::string parent = parentOf(p);
        if (parent == p)
            return std::nullopt;
        p = parent;
    }
    Volume v;
    v.device = st.st_dev;
    // The top is the highest folder above the path on the same device.
    std::string top = realFolder(S_ISDIR(st.st_mode) ? p : parentOf(p));
    while (top != "/") {
        const std::string parent = parentOf(top);
        struct stat up {};
        // Example: with a disk mounted at /media/u/disk, a file below it stops the climb there,
        // because /media/u lies on the root device.
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev)
            break;
        top = parent;
    }
    v.top = top;
    return v;
}

std::vector<bool> Trash::moveToTrash(const std::vector<Item>& group, std::string* why) const {
    std::vector<bool> done(group.size(), false);
    if (group.empty())
        return done;
    // Only the first item's volume is looked up: the group must share one folder and one file
    // system.
    const auto volume = volumeOf_(group.front().path);
    const auto homeVolume = home_.empty() ? std::nullopt : volumeOf_(home_);
    if (!volume) {
        if (why)
            *why = "the file is gone";
        return done;
    }
    // Trash folders to try, each with the folder its Path values are relative to ("" for
    // absolute paths).
    std::vector<std::pair<std::string, std::string>> folders;
    if (homeVolume && homeVolume->device == volume->device) {
        folders.emplace_back(home_, "");
    } else {
        // A top of "/" becomes empty so the joined paths read "/.Trash" rather than "//.Trash".
        const std::string top = volume->top == "/" ? "" : volume->top;
        const std::string uid = std::to_string(::getuid());
        // The shared $top/.Trash/$uid, when permitted, is tried before the per-user
        // $top/.Trash-$uid.
        struct stat st {};
        // A shared .Trash must be sticky, so no user can take away another's files.
        if (::lstat((top + "/.Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            (st.st_mode & S_ISVTX))
            folders.emplace_back(top + "/.Trash/" + uid, volume->top);
        folders.emplace_back(top + "/.Trash-" + uid, volume->top);
    }
    int err = 0;
    for (const auto& [folder, relativeTo] : folders) {
        const bool home = relativeTo.empty();
        // The home trash may need its parent folders created. A top trash folder is made on its
        // own and must belong to this user.
        const bool ready = home ? ensureFolders(folder) : ensureFolder(folder, true);
        if (!ready || !ensureTrashFolders(folder)) {
            // The errno is kept so that `why` can report it if no later folder succeeds.
            err = errno;
            continue;
        }
        // tryFolder skips items already done, so the second top trash receives only what the first
        // could not take.
        tryFolder(folder, relativeTo, group, done, err);
        bool all = true;
        for (bool d : done)
            all = all && d;
        if (all)
            return done;
    }
    if (why)
        *why = err ? errnoText(err) : "no trash folder for that file system";
    return done;
}

void Trash::tryFolder(const std::string& trash, const std::string& relativeTo,
                      const std::vector<Item>& group, std::vector<bool>& done, int& err) const {
    const std::string date = deletionDate();
    std::vector<std::size_t> pending;
    std::vector<std::string> values; // Path= of each pending item
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (done[i])
            continue;
        pending.push_back(i);
        std::string original = absolutePath(group[i].originalPath);
        const std::string prefix = relativeTo == "/" ? "/" : relativeTo + "/";
        // Example: relativeTo "/media/u/disk" turns "/media/u/disk/scans/a.jpg" into
        // "scans/a.jpg"; a path outside the prefix stays absolute.
        if (!relativeTo.empty() && original.compare(0, prefix.size(), prefix) == 0)
            original = original.substr(prefix.size());
        values.push_back(trashInfoPathValue(original));
    }
    // Each round tries one suffix k for every pending item. A single clash moves the whole group
    // to k + 1, so companions keep matching names; the search gives up after 9999.
    for (int k = 1; k < 10000; ++k) {
        // Reserve one name for every file of the group, all with suffix k, or none.
        std::vector<std::string> names;
        bool taken = false;
        bool failed = false;
        for (std::size_t n = 0; n < pending.size() && !taken && !failed; ++n) {
            const std::string name = nameWithSuffix(baseName(group[pending[n]].originalPath), k);
            struct stat st {};
            // A file already in files/ under this name makes the name taken, even if no info file
            // exists for it.
            if (::lstat((trash + "/files/" + name).c_str(), &st) == 0) {
                taken = true;
                break;
            }
            const std::string info = trash + "/info/" + name + ".trashinfo";
            const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                (errno == EEXIST ? taken : failed) = true;
                err = errno;
                break;
            }
            const bool written =
                writeAll(fd, "[Trash Info]\nPath=" + values[n] + "\nDeletionDate=" + date + "\n");
            err = errno;
            // A failed close or write removes the partly written info file as well.
            if (::close(fd) != 0 || !written) {
                ::unlink(info.c_str());
                failed = true;
                break;
            }
            names.push_back(name);
        }
        if (taken || failed) {
            // Info files reserved earlier in this round are released before retrying or giving up.
            for (const std::string& name : names)
                ::unlink((trash + "/info/" + name + ".trashinfo").c_str());
            if (failed)
                return;
            continue;
        }
        for (std::size_t n = 0; n < pending.size(); ++n) {
            const std::size_t i = pending[n];
            // A failed rename releases only that item's info file; the items already moved stay
            // done.
            if (renameNoReplace(group[i].path.c_str(), (trash + "/files/" + names[n]).c_str())) {
                done[i] = true;
            } else {
                err = errno;
                ::unlink((trash + "/info/" + names[n] + ".trashinfo").c_str());
            }
        }
        return;
    }
    err = EEXIST;
}

} // namespace qbx
