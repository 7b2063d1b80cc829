#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace qbx::ui {

enum class HandOverResult {
    Accepted, // the window has taken the request (and, for "make", made the file)
    Refused,  // the window answered but would not take it
    NoAnswer, // no window answered in time
    Failed    // "make": the window took the request but did not make the file
};

// The later start's side: hands `args` to the window of `folder` (which ends with '/'), trying
// for at most `wait` (the window may still be starting). A request with "make" then waits for
// the window to tell whether it made the file, however long its work takes: the caller of the
// later start reads that file when it ends. Blocks; needs no event loop.
HandOverResult handOverToWindow(const std::string& folder, const std::vector<std::string>& args,
                                std::chrono::milliseconds wait);

// The window's side: listens on the folder's socket for requests of later starts by the same
// user. `take` sees each well-formed request and says whether it is accepted; the peer hears
// the answer. A request with "make" hears later, through `done`, whether the file was made.
// Garbage, a peer of another user and a peer that stalls are dropped.
class HandOverServer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool made)>;
    using Take = std::function<bool(std::vector<std::string>, Done done)>;

    // Only the holder of the folder's lock may create it: a socket file left there by a
    // crashed run is removed first.
    HandOverServer(const std::string& folder, Take take, QObject* parent = nullptr);
    bool listening() const;
    QString errorText() const;

private:
    void accept(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    Take take_;
};

} // namespace qbx::ui
