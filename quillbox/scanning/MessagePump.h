#pragma once

#include <condition_variable>
#include <mutex>

namespace qbx::scanning {

// The host's event loop as the TWAIN session sees it. A session runs its own loop (RunSession
// does not return until the scan ends); between the source's messages it hands control to the
// host through wait(), so windows keep painting. Sources wake the loop from their worker threads.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Session thread: handles the host's pending events, blocking until at least one event was
    // handled or wake() was called (a wake() that came before the call counts). Returns false
    // when the host is quitting; the session then ends.
    virtual bool wait() = 0;
    // Any thread: makes the running, or else the next, wait() return.
    virtual void wake() = 0;
};

// A pump for hosts without an event loop of their own (the command line, tests): wait() just
// sleeps until woken.
class BlockingPump final : public MessagePump {
public:
    bool wait() override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return woken_; });
        woken_ = false;
        return true;
    }
    void wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

} // namespace qbx::scanning
