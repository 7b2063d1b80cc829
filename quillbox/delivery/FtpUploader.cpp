#include "quillbox/delivery/FtpUploader.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>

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
    int number = 0;      // one-based document being sent, 0 while sending comments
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
    if (settings.host.empty()) {
        result.status = Status::NoServer;
        result.message = "No FTP server is set (Host in section [FTP] of the settings file).";
        return result;
    }
    if (settings.port < 1 || settings.port > 65535) {
        result.status = Status::NoServer;
        result.message = "The FTP port " + std::to_string(settings.port) + " is not valid.";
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
    if (settings.security == 1)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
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

    // Uploads one queued file; true when the server has it whole (and renamed, for documents).
    auto upload = [&](const std::string& name, bool text, const std::string& renameTo) -> bool {
        const std::string local = folder + name;
        std::unique_ptr<std::FILE, FileCloser> in(std::fopen(local.c_str(), "rb"));
        if (!in) {
            // Gone meanwhile (another run sent it): nothing to send.
            return false;
        }
        std::error_code ec;
        session.size = static_cast<long long>(fs::file_size(local, ec));
        session.lastSent = -1;
        char* escaped = curl_easy_escape(c, name.c_str(), int(name.size()));
        const std::string url = base + (escaped ? escaped : name);
        curl_free(escaped);
        std::unique_ptr<curl_slist, SlistDeleter> rename;
        if (!renameTo.empty()) {
            rename.reset(curl_slist_append(nullptr, ("RNFR " + name).c_str()));
            if (rename) {
                curl_slist* l = curl_slist_append(rename.get(), ("RNTO " + renameTo).c_str());
                if (!l)
                    rename.reset();
            }
            if (!rename) {
                rc = CURLE_OUT_OF_MEMORY;
                return false;
            }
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
        rc = curl_easy_perform(c);
        curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
        return rc == CURLE_OK;
    };
    auto removeLocal = [&](const std::string& name) {
        std::error_code ec;
        fs::remove(folder + name, ec);
        observer.fileSent(name);
    };
    auto stopped = [&]() -> bool {
        if (cancel.load() || rc == CURLE_ABORTED_BY_CALLBACK) {
            result.status = Status::Cancelled;
            result.message = "Sending was cancelled; the documents not sent stay queued.";
            return true;
        }
        if (rc != CURLE_OK) {
            result.status = Status::Failed;
            result.message = "Sending to FTP server " + settings.host +
                             " failed: " + curlText(rc, errorText) +
                             ". The documents not sent stay queued.";
            return true;
        }
        return false;
    };

    for (const std::string& name : queue.comments) {
        if (stopped())
            return result;
        if (upload(name, true, {})) {
            removeLocal(name);
            ++result.commentsSent;
        }
    }
    for (const std::string& name : queue.documents) {
        if (stopped())
            return result;
        ++session.number;
        const std::string done =
            name.substr(0, name.size() - std::string(kQueuedDocumentExt).size()) + kSentDocumentExt;
        if (upload(name, false, done)) {
            removeLocal(name);
            ++result.documentsSent;
        }
    }
    if (stopped())
        return result;
    result.status = Status::Sent;
    return result;
}

} // namespace qbx::delivery
