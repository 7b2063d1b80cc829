#pragma once

// The uploader: sends everything in the queue folder over one FTP connection (libcurl), the
// comments first in ASCII mode, then the documents in binary mode. Each document is renamed on
// the server to its name with ".pb1" once it is complete, and a queued file is deleted locally
// only after its upload (and, for a document, that rename) succeeded, so nothing is lost when the
// connection breaks at any point: what is not confirmed is sent again next time.
//
// Nothing on the server is replaced by another document: before the first file of a queued
// document goes, it gets the first name N of its base name, base name + " (2)", " (3)" ... for
// which the server has none of N + ".txt", ".pd_" and ".pb1" (asked with SIZE), and that name is
// written to its queue record (base name + ".rec" in the queue folder) before anything is
// uploaded. Its comments and its document go under N however many runs it takes; a file that
// reached the server is marked in the record before it is removed from the queue, so a file
// that cannot be removed is not sent again. The record goes with the document's last file.
//
// A document the server refuses (its upload, or the rename, answered with an error) is left
// queued with its reason and the run goes on with the next one; its document is not sent when
// its comments were refused. A broken connection ends the run. Two runs over one queue folder
// (the window and quillbox-cli send) never overlap: the second finds it busy.

#include "quillbox/delivery/FtpQueue.h"

#include <atomic>
#include <string>
#include <vector>

namespace qbx::delivery {

// What the uploader reports while it runs. Called on the uploader's thread.
class FtpObserver {
public:
    virtual ~FtpObserver() = default;
    // A command we sent or a reply of the server, one line without its line end. The password
    // of PASS is never shown.
    virtual void logLine(const std::string&) {}
    // The client is logged in; `documents` is the number of documents in the queue then.
    virtual void loggedIn(int /*documents*/) {}
    // Comments are about to be sent.
    virtual void sendingComments() {}
    // Bytes of the current document sent so far; `number` is one-based.
    virtual void progress(int /*number*/, int /*count*/, long long /*sent*/, long long /*size*/) {}
    // A queued file reached the server completely and was removed from the queue.
    virtual void fileSent(const std::string& /*name*/) {}
};

struct FtpResult {
    enum class Status {
        Sent,          // everything queued at log-in was sent (also when nothing was queued)
        NoServer,      // no Host in the settings
        ConnectFailed, // no connection (or no answer) within the time-out
        LoginRefused,  // the server refused the user name or password
        Cancelled,     // the cancel flag stopped it; unsent files stay queued
        Failed,        // some queued files were not sent (or were sent but could not be removed
                       // from the queue): `message` names each and why; the others went
        BadSettings,   // a Port or Security that cannot be used; nothing was sent
        Busy,          // another run is sending this queue now; nothing was sent by this one
    };
    Status status = Status::Sent;
    int commentsSent = 0;
    int documentsSent = 0;
    // Queued files the server has that could not be removed from the queue; marked sent.
    std::vector<std::string> notRemoved;
    std::string message; // for the user; never holds the password
};

// "PASS ********" for a PASS command line, the line itself otherwise.
std::string maskedLogLine(const std::string& line);

// One run over the queue folder: log in, send, log out. Blocks; meant for a worker thread (or a
// command line run). `cancel` is read between and during transfers.
FtpResult sendQueue(const FtpSettings& settings, const std::string& queueFolder,
                    FtpObserver& observer, const std::atomic<bool>& cancel);

} // namespace qbx::delivery
