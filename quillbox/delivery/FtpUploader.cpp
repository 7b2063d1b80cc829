#include "quillbox/delivery/FtpUploader.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/settings/SettingsFile.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qbx::delivery {

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// What the callbacks need; they are plain functions called from inside libcurl and must not
// throw.
struct Session {
    FtpObserver& observer;
    const std::atomic<bool>& cancel;
    std::string pending; // a partial log line
    int number = 0;      // one-based document being sent, 0 while sending comments or asking
    int count = 0;
    long long size = 0;
    long long lastSent = -1;
};

void emitLines(Session& s, const char* data, size_t size) {
    s.pending.append(data, size);
    size_t start = 0;
    for (size_t nl; (nl = s.pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = s.pending.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            s.observer.logLine(maskedLogLine(line));
    }
    s.pending.erase(0, start);
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    try {
        emitLines(*static_cast<Session*>(user), data, size);
    } catch (...) {
    }
    return 0;
}

// What the server sends back (a listing, SIZE's answer as header lines) is not wanted here.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto& s = *static_cast<Session*>(user);
    if (s.cancel.load())
        return 1;
    if (s.number > 0 && ulnow != s.lastSent) {
        s.lastSent = ulnow;
        try {
            s.observer.progress(s.number, s.count, ulnow, s.size);
        } catch (...) {
        }
    }
    return 0;
}

std::string curlText(CURLcode rc, const char* errorText) {
    return errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc));
}

// The server answered a transfer or a rename with an error: that one file cannot go now, but
// the connection can carry the next.
bool refusedByServer(CURLcode rc) {
    switch (rc) {
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// One run per queue folder at a time: an exclusive flock() on ".lock" there, dropped by the
// kernel however the run ends. A folder where it cannot be made (read-only, missing) is not
// guarded: nothing there can be removed, and no document is sent without its record.
class QueueLock {
public:
    explicit QueueLock(const std::string& folder) {
        fd_ = ::open((folder + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0)
            return;
        int rc;
        do
            rc = ::flock(fd_, LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        busy_ = rc != 0 && errno == EWOULDBLOCK;
    }
    ~QueueLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

constexpr const char* kRecordSection = "Upload";

// A queued document: its files in the queue and its record.
struct Entry {
    bool comments = false; // base + ".txt" is queued
    bool document = false; // base + ".pd_" is queued
    std::string remote;    // its name on the server; empty until chosen
    bool commentsSent = false;
    bool documentSent = false;
    bool skip = false; // refused (or unusable) in this run: its document waits
};

// The base name without the " (n)" the queue adds to a second document with the same name:
// references have no blanks, so such an ending is always ours.
std::string rootName(const std::string& base) {
    if (base.empty() || base.back() != ')')
        return base;
    const size_t open = base.rfind(" (");
    if (open == std::string::npos || open + 3 > base.size() - 1)
        return base;
    for (size_t i = open + 2; i + 1 < base.size(); ++i)
        if (base[i] < '0' || base[i] > '9')
            return base;
    return base.substr(0, open);
}

std::string withoutExt(const std::string& name, const char* ext) {
    return name.substr(0, name.size() - std::string(ext).size());
}

} // namespace

std::string maskedLogLine(const std::string& line) {
    if (line.size() >= 4 && (line.compare(0, 4, "PASS") == 0 || line.compare(0, 4, "pass") == 0))
        return "PASS ********";
    return line;
}

FtpResult sendQueue(const FtpSettings& settings, const std::string& folder, FtpObserver& observer,
                    const std::atomic<bool>& cancel) {
    using Status = FtpResult::Status;
    FtpResult result;
    if (!settings.problem.empty() || (settings.security != 0 && settings.security != 1)) {
        result.status = Status::BadSettings;
        result.message =
            (settings.problem.empty() ? "The FTP security " + std::to_string(settings.security) +
                                            " is not valid: 0 for plain FTP or 1 for explicit TLS."
                                      : settings.problem) +
            " Nothing was sent; the documents stay queued.";
        return result;
    }
    if (settings.host.empty()) {
        result.status = Status::NoServer;
        result.message = "No FTP server is set (Host in section [FTP] of the settings file).";
        return result;
    }
    if (settings.port < 1 || settings.port > 65535) {
        result.status = Status::BadSettings;
        result.message = "The FTP port " + std::to_string(settings.port) +
                         " is not valid. Nothing was sent; the documents stay queued.";
        return result;
    }
    const QueueLock lock(folder);
    if (lock.busy()) {
        result.status = Status::Busy;
        result.message = "Another run is sending the queue now; the documents it does not take "
                         "are sent next time.";
        return result;
    }

    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        result.status = Status::Failed;
        result.message = "The FTP library could not be started.";
        return result;
    }
    CURL* c = handle.get();
    Session session{observer, cancel, {}};
    char errorText[CURL_ERROR_SIZE] = {};

    // An IPv6 address needs brackets in the address.
    const std::string host =
        settings.host.find(':') != std::string::npos && settings.host.front() != '['
            ? "[" + settings.host + "]"
            : settings.host;
    const std::string base = "ftp://" + host + ":" + std::to_string(settings.port) + "/";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     settings.security == 1 ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    // Data connections are passive (libcurl's default; no CURLOPT_FTPPORT). In active mode the
    // server connects back to us, which a router's address translation stops, and over TLS no
    // router can even see the port to open for it.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    // A server that stops answering mid-way must not hold the queue for ever.
    curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &session);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &session);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, discard);

    // Log in without a transfer; the connection stays open for the uploads that follow.
    curl_easy_setopt(c, CURLOPT_URL, base.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    if (rc != CURLE_OK) {
        if (rc == CURLE_ABORTED_BY_CALLBACK) {
            result.status = Status::Cancelled;
            result.message = "Sending was cancelled; the documents stay queued.";
        } else if (rc == CURLE_LOGIN_DENIED) {
            result.status = Status::LoginRefused;
            result.message = "The FTP server " + settings.host + " refused the login of \"" +
                             settings.user +
                             "\": check the user name and password. The documents stay queued.";
        } else if (rc == CURLE_USE_SSL_FAILED) {
            result.status = Status::Failed;
            result.message = "The FTP server " + settings.host +
                             " does not offer TLS, which the settings require. The documents "
                             "stay queued.";
        } else {
            result.status = Status::ConnectFailed;
            result.message =
                "Couldn't connect to FTP server " + settings.host + ": " + curlText(rc, errorText);
        }
        return result;
    }

    const QueueContents queue = listQueue(folder);
    session.count = int(queue.documents.size());
    observer.loggedIn(session.count);
    observer.sendingComments();

    std::map<std::string, Entry> entries; // by base name, in name order
    for (const std::string& n : queue.comments)
        entries[withoutExt(n, kQueuedCommentsExt)].comments = true;
    for (const std::string& n : queue.documents)
        entries[withoutExt(n, kQueuedDocumentExt)].document = true;
    // Names given to documents of this queue are theirs, sent or not.
    std::set<std::string> reserved;
    for (const std::string& n : queue.records) {
        const settings::SettingsFile record(folder + n);
        const std::string remote = record.ReadString(kRecordSection, "Remote", "");
        if (!remote.empty())
            reserved.insert(remote);
        const auto it = entries.find(withoutExt(n, kQueueRecordExt));
        if (it == entries.end())
            continue;
        it->second.remote = remote;
        it->second.commentsSent = record.ReadBool(kRecordSection, "Comments", false);
        it->second.documentSent = record.ReadBool(kRecordSection, "Document", false);
    }

    std::vector<std::string> problems;
    const auto recordPath = [&](const std::string& base) {
        return folder + base + kQueueRecordExt;
    };
    const auto writeRecord = [&](const std::string& base, const Entry& e) {
        settings::SettingsFile(recordPath(base))
            .WriteStrings(kRecordSection, {{"Remote", e.remote},
                                           {"Comments", e.commentsSent ? "1" : "0"},
                                           {"Document", e.documentSent ? "1" : "0"}});
    };

    enum class Step { Done, Skip, Stop };

    // Whether the server has a file of that name; nullopt when it could not be asked (rc).
    bool sizeUnknown = false;
    const auto onServer = [&](const std::string& name) -> std::optional<bool> {
        char* escaped = curl_easy_escape(c, name.c_str(), int(name.size()));
        const std::string url = base + (escaped ? escaped : name);
        curl_free(escaped);
        const int number = session.number;
        session.number = 0;
        errorText[0] = 0;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L); // some servers answer SIZE only in binary
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        rc = curl_easy_perform(c);
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        session.number = number;
        if (rc == CURLE_OK) {
            // A server without SIZE answers nothing we could tell a free name by: then every
            // name counts as taken, and the document is not sent rather than replace one.
            curl_off_t size = -1;
            curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
            if (size < 0)
                sizeUnknown = true;
            return true;
        }
        if (rc == CURLE_REMOTE_FILE_NOT_FOUND) {
            rc = CURLE_OK;
            return false;
        }
        return std::nullopt;
    };

    // Gives the document its name on the server before the first of its files goes, and keeps
    // it in the record, so that all its files go under that one name, however many runs it takes.
    const auto nameOnServer = [&](const std::string& name, Entry& e) -> Step {
        if (!e.remote.empty())
            return Step::Done;
        const std::string root = rootName(name);
        for (int n = 1; n <= 100 && !sizeUnknown; ++n) {
            const std::string candidate = n == 1 ? root : root + " (" + std::to_string(n) + ")";
            if (reserved.count(candidate))
                continue;
            bool taken = false;
            for (const char* ext : {kSentDocumentExt, kQueuedDocumentExt, kQueuedCommentsExt}) {
                const std::optional<bool> there = onServer(candidate + ext);
                if (!there)
                    return Step::Stop;
                if (*there) {
                    taken = true;
                    break;
                }
            }
            if (taken)
                continue;
            e.remote = candidate;
            try {
                writeRecord(name, e);
            } catch (const std::exception& x) {
                // Without its record a later run could not know the name: nothing goes.
                e.remote.clear();
                problems.push_back(name + " was not sent: " + x.what() + ". It stays queued.");
                return Step::Skip;
            }
            reserved.insert(candidate);
            return Step::Done;
        }
        problems.push_back(name + " was not sent: the FTP server " + settings.host +
                           (sizeUnknown ? " does not tell whether a name is taken (SIZE)"
                                        : " has a file under each name tried for it") +
                           ", and no document there is replaced. It stays queued.");
        return Step::Skip;
    };

    // Uploads one queued file under `remote`, renaming it to `renameTo` when given.
    const auto upload = [&](const std::string& name, bool text, const std::string& remote,
                            const std::string& renameTo) -> CURLcode {
        const std::string local = folder + name;
        errorText[0] = 0;
        std::unique_ptr<std::FILE, FileCloser> in(std::fopen(local.c_str(), "rb"));
        if (!in)
            return CURLE_READ_ERROR;
        std::error_code ec;
        session.size = static_cast<long long>(fs::file_size(local, ec));
        session.lastSent = -1;
        char* escaped = curl_easy_escape(c, remote.c_str(), int(remote.size()));
        const std::string url = base + (escaped ? escaped : remote);
        curl_free(escaped);
        std::unique_ptr<curl_slist, SlistDeleter> rename;
        if (!renameTo.empty()) {
            rename.reset(curl_slist_append(nullptr, ("RNFR " + remote).c_str()));
            if (rename) {
                curl_slist* l = curl_slist_append(rename.get(), ("RNTO " + renameTo).c_str());
                if (!l)
                    rename.reset();
            }
            if (!rename)
                return CURLE_OUT_OF_MEMORY;
        }
        errorText[0] = 0;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READDATA, in.get());
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(text ? -1 : session.size));
        // Comments go as text: line ends become the network's CR LF, the server makes them its
        // own.
        curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, text ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_CRLF, text ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_POSTQUOTE, rename.get());
        const CURLcode done = curl_easy_perform(c);
        curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        return done;
    };

    // A file the server has: marked in the record first, then removed from the queue. One that
    // cannot be removed stays marked, so it is never sent again, and is reported.
    const auto sent = [&](const std::string& name, const std::string& base, Entry& e,
                          const std::string& remoteName, bool recordIt) {
        std::string recordError;
        if (recordIt) {
            try {
                writeRecord(base, e);
            } catch (const std::exception& x) {
                recordError = x.what();
            }
        }
        std::error_code ec;
        if (fs::remove(folder + name, ec) || (!ec && !fs::exists(folder + name))) {
            observer.fileSent(name);
            return;
        }
        std::string text = name + " was sent to FTP server " + settings.host + " as " + remoteName +
                           ", but it cannot be removed from the queue folder (" +
                           (ec ? errnoText(ec.value()) : std::string("it is still there")) + ").";
        text += recordError.empty()
                    ? " It is marked sent in " + base + kQueueRecordExt +
                          " and is not sent again; remove it from " + folder + " by hand."
                    : " Nor can it be marked sent (" + recordError + "): remove it from " + folder +
                          " by hand, or it is sent again under the same name.";
        problems.push_back(text);
        result.notRemoved.push_back(name);
    };

    // The server refused one file (or it could not be read here): reported, and the run goes on
    // with the next.
    const auto refused = [&](const std::string& name, CURLcode code, Entry& e) {
        e.skip = true;
        problems.push_back("Sending " + name + " to FTP server " + settings.host +
                           " failed: " + curlText(code, errorText) +
                           ". It stays queued and is sent again later.");
    };

    const auto stop = [&](CURLcode code) {
        if (cancel.load() || code == CURLE_ABORTED_BY_CALLBACK) {
            result.status = Status::Cancelled;
            result.message = "Sending was cancelled; the documents not sent stay queued.";
        } else {
            result.status = Status::Failed;
            problems.push_back("Sending to FTP server " + settings.host + " failed: " +
                               curlText(code, errorText) + ". The documents not sent stay queued.");
        }
    };

    const auto finish = [&]() -> FtpResult {
        // A record whose document has left the queue has done its work.
        for (const std::string& n : listQueue(folder).records) {
            const std::string b = withoutExt(n, kQueueRecordExt);
            if (!fs::exists(folder + b + kQueuedCommentsExt) &&
                !fs::exists(folder + b + kQueuedDocumentExt)) {
                std::error_code ec;
                fs::remove(folder + n, ec);
            }
        }
        if (result.status != Status::Cancelled && !problems.empty()) {
            result.status = Status::Failed;
            result.message.clear();
        }
        for (const std::string& p : problems)
            result.message += (result.message.empty() ? "" : "\n") + p;
        return result;
    };

    // Names first, in queue order, so that documents queued under one name keep their order on
    // the server too.
    for (auto& [b, e] : entries) {
        if (cancel.load()) {
            stop(CURLE_ABORTED_BY_CALLBACK);
            return finish();
        }
        const Step step = nameOnServer(b, e);
        if (step == Step::Stop) {
            stop(rc);
            return finish();
        }
        e.skip = step == Step::Skip;
    }
    for (auto& [b, e] : entries) {
        if (!e.comments || e.skip)
            continue;
        if (cancel.load()) {
            stop(CURLE_ABORTED_BY_CALLBACK);
            return finish();
        }
        const std::string name = b + kQueuedCommentsExt;
        if (!fs::exists(folder + name))
            continue; // taken out of the queue meanwhile: nothing to send
        if (e.commentsSent) {
            sent(name, b, e, e.remote + kQueuedCommentsExt, false);
            continue;
        }
        const CURLcode done = upload(name, true, e.remote + kQueuedCommentsExt, {});
        if (done == CURLE_OK) {
            ++result.commentsSent;
            e.commentsSent = true;
            sent(name, b, e, e.remote + kQueuedCommentsExt, true);
        } else if ((refusedByServer(done) || done == CURLE_READ_ERROR) && !cancel.load()) {
            refused(name, done, e);
        } else {
            stop(done);
            return finish();
        }
    }
    for (auto& [b, e] : entries) {
        if (!e.document)
            continue;
        if (cancel.load()) {
            stop(CURLE_ABORTED_BY_CALLBACK);
            return finish();
        }
        ++session.number;
        const std::string name = b + kQueuedDocumentExt;
        if (!fs::exists(folder + name))
            continue;
        if (e.skip)
            continue; // unnamed, or its comments did not go: it never arrives without them
        if (e.documentSent) {
            sent(name, b, e, e.remote + kSentDocumentExt, false);
            continue;
        }
        const CURLcode done =
            upload(name, false, e.remote + kQueuedDocumentExt, e.remote + kSentDocumentExt);
        if (done == CURLE_OK) {
            ++result.documentsSent;
            e.documentSent = true;
            sent(name, b, e, e.remote + kSentDocumentExt, true);
        } else if ((refusedByServer(done) || done == CURLE_READ_ERROR) && !cancel.load()) {
            refused(name, done, e);
        } else {
            stop(done);
            return finish();
        }
    }
    result.status = Status::Sent;
    return finish();
}

} // namespace qbx::delivery
