/*
 * Takes the one-window lock of a program folder in the constructor and keeps it until the object
 * is destroyed.
 */
#include "quillbox/common/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qbx {

InstanceLock::InstanceLock(const std::string& folder)
    : path_((folder.empty() || folder.back() == '/' ? folder : folder + '/') + "quillbox.lock") {
    // O_NOFOLLOW refuses a symbolic link placed at the lock path.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0)
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // read-only folder
    if (fd_ < 0)
        return;
    int rc;
    // flock is tried again when a signal interrupts it.
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::Held;
        return;
    }
    // EWOULDBLOCK means another process holds the lock, and any other failure counts as
    // Unavailable; fd_ is closed so the destructor has nothing to do.
    state_ = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_); // releases the lock; the file stays for the next run
}

std::string alreadyRunningText(const std::string& folder) {
    return "Quillbox is already running with the program folder " + folder +
           ".\nSwitch to its window, or close it before starting Quillbox again.";
}

} // namespace qbx
