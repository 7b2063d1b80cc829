/*
 * Carries a later start's command line to the running window over a per-user local socket, and
 * carries the window's answer back. handOverToWindow keeps connecting until the time budget runs
 * out, writes the encoded arguments, and reads one answer line. For "make" it then waits, with no
 * limit, for a second line saying whether the file was made. HandOverServer accepts each
 * connection, checks that the peer is the same user, and collects bytes until decodeHandOver sees
 * a whole request or garbage. It answers once through `take`, and later through `done` for "make".
 */
#include "HandOverChannel.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/common/HandOver.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace qbx::ui {

namespace {

constexpr int kStallMs = 5000; // a peer that sends no whole request by then is dropped
// Pause between connection attempts; it is cut down to whatever is left of the budget.
constexpr int kRetryMs = 100;

QString socketName(const std::string& folder) {
    return QString::fromStdString(handOverSocketPath(folder));
}

// The socket file is the user's own, but the kernel's word on the peer is checked as well.
bool peerIsThisUser(const QLocalSocket& socket) {
    // SO_PEERCRED fills in the peer process's credentials. A socket with no descriptor (-1) or a
    // failed call counts as another user.
    ucred peer{};
    socklen_t size = sizeof peer;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

} // namespace

HandOverResult handOverToWindow(const std::string& folder, const std::vector<std::string>& args,
                                std::chrono::milliseconds wait) {
    const QByteArray message = QByteArray::fromStdString(encodeHandOver(args));
    // Only a "make" request gets a second answer line, so only then does the code read past the
    // accept line.
    const bool make = !GetArgument(args, "make").empty();
    const auto line = [](std::string_view text) {
        return QByteArray(text.data(), qsizetype(text.size()));
    };
    QElapsedTimer clock;
    clock.start();
    // Milliseconds left of `wait`, never below zero, so every wait below stays bounded. For
    // example, with wait 3000 and 3200 elapsed, left() is 0.
    const auto left = [&] { return int(std::max<qint64>(0, wait.count() - clock.elapsed())); };
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketName(folder));
        if (socket.waitForConnected(left())) {
            socket.write(message);
            QByteArray reply;
            // Collects bytes until a newline arrives or the budget ends; the readAll after the
            // loop picks up anything left over.
            while (!reply.contains('\n') && left() > 0 && socket.waitForReadyRead(left()))
                reply += socket.readAll();
            reply += socket.readAll();
            if (reply.startsWith(line(kHandOverRefused)))
                return HandOverResult::Refused;
            if (reply.startsWith(line(kHandOverAccepted))) {
                if (!make)
                    return HandOverResult::Accepted;
                // The window's work may take as long as its user does.
                reply.remove(0, qsizetype(kHandOverAccepted.size()));
                // A timeout of -1 waits without limit. If the window closes the socket first, the
                // reply lacks kHandOverMade and the result is Failed.
                while (!reply.contains('\n') && socket.waitForReadyRead(-1))
                    reply += socket.readAll();
                return reply.startsWith(line(kHandOverMade)) ? HandOverResult::Accepted
                                                             : HandOverResult::Failed;
            }
        }
        // Reached when no connection was made, or when the reply was neither accepted nor refused
        // (for example, a socket closed by a window that is going away); it retries until the
        // budget runs out.
        if (left() <= 0)
            return HandOverResult::NoAnswer;
        // No socket yet (the window is starting) or a closed one: try again shortly.
        QThread::msleep(std::min(kRetryMs, left()));
    }
}

HandOverServer::HandOverServer(const std::string& folder, Take take, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), take_(std::move(take)) {
    const QString name = socketName(folder);
    // The caller holds the folder's lock, so no live window owns a socket file there.
    QLocalServer::removeServer(name);
    // Lets only the owning user connect to the socket file.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A failure here is not thrown; callers learn of it through listening() and errorText().
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting peers, so the loop drains them all.
        while (QLocalSocket* socket = server_->nextPendingConnection())
            accept(socket);
    });
}

bool HandOverServer::listening() const {
    return server_->isListening();
}

QString HandOverServer::errorText() const {
    return server_->errorString();
}

void HandOverServer::accept(QLocalSocket* socket) {
    // Once the peer closes, the socket deletes itself, taking its child stall timer and the
    // lambdas connected to it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A child of the socket, so it dies with it. It aborts a peer that has not sent a whole
    // request within kStallMs.
    auto* stall = new QTimer(socket);
    stall->setSingleShot(true);
    connect(stall, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    stall->start(kStallMs);
    // Shared because the readyRead lambda is copied into the connection and must keep its buffer
    // and flag between calls.
    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received, answered, stall] {
        // Each peer gets one answer; later bytes are read and discarded.
        if (*answered) {
            socket->readAll();
            return;
        }
        *received += socket->readAll();
        const HandOverDecoded d =
            decodeHandOver(std::string_view(received->constData(), std::size_t(received->size())));
        // A partial request waits for more data while the stall timer keeps running.
        if (d.state == HandOverDecoded::State::Incomplete)
            return;
        *answered = true;
        stall->stop();
        const bool make =
            d.state == HandOverDecoded::State::Complete && !GetArgument(d.args, "make").empty();
        // `done` may run long after this, when the peer may already have disconnected and its
        // socket been deleted; the QPointer then turns say into a no-op.
        const QPointer<QLocalSocket> peer(socket);
        const auto say = [peer](std::string_view text, bool last) {
            if (!peer)
                return; // the later start has gone
            peer->write(text.data(), qint64(text.size()));
            peer->flush();
            if (last)
                peer->disconnectFromServer();
        };
        Done done = [say](bool made) { say(made ? kHandOverMade : kHandOverNotMade, true); };
        const bool taken = d.state == HandOverDecoded::State::Complete && take_(d.args, done);
        // The connection stays open only for an accepted "make". For example,
        // say(kHandOverAccepted, false) is followed later by done(true), which sends kHandOverMade
        // and disconnects.
        say(taken ? kHandOverAccepted : kHandOverRefused, !taken || !make);
    });
}

} // namespace qbx::ui
