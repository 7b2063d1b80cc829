#pragma once

#include <string>

namespace qbx {

// One window per program folder: two windows over the same page files would number, move and
// delete each other's pages. The lock is an exclusive flock() on "quillbox.lock" in the folder,
// held while this object lives. The kernel drops it when the process ends, however it ends, so
// a crashed run never leaves a stale lock behind.
class InstanceLock {
public:
    enum class State {
        Held,       // this object holds the lock
        Busy,       // another process holds it
        Unavailable // the lock file cannot be opened (a read-only folder): nothing to guard
    };

    explicit InstanceLock(const std::string& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    State state_ = State::Unavailable;
};

// The message for a second start on the same program folder.
std::string alreadyRunningText(const std::string& folder);

} // namespace qbx
