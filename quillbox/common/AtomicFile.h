#pragma once

#include "quillbox/common/Error.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qbx {

// A file that could not be written. what() is "Cannot write <path>: <reason>", reason() the
// system's text alone ("No space left on device", in English whatever the locale), context()
// the path, code() the errno value (0 when there is none).
class FileError : public Error {
public:
    FileError(const std::string& path, std::string reason, int code = 0);
    const std::string& reason() const noexcept { return reason_; }
    int code() const noexcept { return code_; }

private:
    std::string reason_;
    int code_;
};

// Thrown by AtomicFile::commit for Existing::Keep when a file is already at the path.
class FileExistsError : public FileError {
public:
    using FileError::FileError;
};

// The English description of an errno value ("No space left on device"), whatever the locale:
// the messages it goes into are English.
std::string errnoText(int err);

// The file `path` finally names: symbolic links followed, relative ones from their own folder.
// A dangling link gives the path it points to. Nothing for a chain that does not end.
std::optional<std::string> resolveLinks(const std::string& path);

// rename() that fails (errno EEXIST) instead of replacing a file already at `to`.
bool renameNoReplace(const char* from, const char* to);

// The name a file takes beside another of the same name: "scan.pdf", 3 -> "scan (3).pdf",
// "notes", 2 -> "notes (2)". The number goes before the extension of the last component;
// 1 (or less) gives the path itself.
std::string numberedName(const std::string& path, int number);

// Whether a finished file may replace a file already at its path. A new page never replaces a
// page that is there (another writer may have taken the name meanwhile).
enum class Existing { Replace, Keep };

// A file written under a temporary name beside its final path and renamed over it by commit(),
// so the path holds either the old file whole or the new one, whatever happens to the process.
//
// With Existing::Replace a symbolic link at the path is followed to its final target, which is
// replaced (the link stays); with Existing::Keep the name itself must be free, so a link there
// counts as taken. The temporary is "<target>.~<pid>-<n>", created with O_EXCL (the start-up
// clean-up recognises the form, see TempFiles.h). An uncommitted temporary is removed by the
// destructor. Every failure throws FileError naming the path as given, with the reason.
// Not thread-safe; one object per write.
class AtomicFile {
public:
    // Creates the temporary beside the target with `createMode` less the umask (0600 for a file
    // others must never read, not even briefly). A folder at the target is refused (EISDIR),
    // as is a link chain that does not end (ELOOP).
    explicit AtomicFile(std::string path, Existing existing = Existing::Replace,
                        mode_t createMode = 0666);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& path() const { return path_; }
    // The file the rename replaces: the path with its links followed (Existing::Replace).
    const std::string& target() const { return target_; }
    const std::string& tempPath() const { return temp_; }
    // Whether a file was at the target when the temporary was made.
    bool replacing() const { return oldMode_.has_value(); }

    // The temporary's descriptor, -1 after closeStream(). Do not close it.
    int fd() const { return fd_; }
    // A buffered stream over fd(), made on the first call and owned by this object.
    std::FILE* stream();
    // Writes all of `bytes` at the current position; throws FileError.
    void write(std::string_view bytes);
    // Closes the descriptor, keeping only the reserved temporary name, for libraries that open
    // files by name; commit() still flushes the file to disk.
    void closeStream();

    // The permission bits the finished file gets; a failure to set them is an error. Without
    // this call a replaced regular file's bits are kept where the file system allows (a 0600
    // file stays private; never wider than the creation mode) and a new file keeps its
    // creation mode.
    void setMode(mode_t mode) { mode_ = mode; }
    // Whether commit() also flushes the folder, making the rename itself durable.
    void syncFolder(bool on) { syncFolder_ = on; }
    // Whether commit() flushes the data to disk before the rename (the default). Only for
    // files that may be lost in a crash, such as a cache entry made again when it cannot be
    // read: the flush costs a disk round trip per file.
    void syncData(bool on) { syncData_ = on; }

    // Flushes the data to disk, sets the permissions and renames the temporary over the target
    // (Existing::Keep: only where no file has taken the name meanwhile; else FileExistsError
    // and nothing is replaced). Throws FileError; the temporary is then removed.
    void commit();
    // Existing::Keep only: renames the temporary to the first name of numberedName(path(), n)
    // for n = `from`, from + 1, ... that nothing holds, never replacing a file; each name is
    // taken with one no-replace rename, so a file that appears meanwhile is never replaced.
    // path() and target() then give the name used. Returns n. Throws FileError
    // (FileExistsError once kMaxNameNumber is taken too); the temporary is then removed.
    int commitUnderFreeName(int from = 1);
    static constexpr int kMaxNameNumber = 100000;
    // Removes the temporary now; the target is untouched.
    void discard() noexcept;

private:
    [[noreturn]] void fail(int err);
    // commit() up to the rename: the data flushed, the mode set, the descriptor closed.
    void prepareRename();
    void syncFolderIfAsked();

    std::string path_;
    std::string target_;
    std::string temp_;
    Existing existing_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> streamBuffer_; // outlives stream_

    std::optional<mode_t> oldMode_;
    std::optional<mode_t> mode_;
    bool syncFolder_ = false;
    bool syncData_ = true;
    bool done_ = false;
};

} // namespace qbx
