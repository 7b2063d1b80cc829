#pragma once

// Send mode's queue: documents and their comments wait in the folder "send" of the program folder
// under names that carry the customer code, the cabinet code and the reference, until the
// uploader (FtpUploader.h) has sent them.

#include "quillbox/common/Clock.h"
#include "quillbox/common/Error.h"
#include "quillbox/settings/SettingsFile.h"

#include <string>
#include <vector>

namespace qbx::delivery {

// A reference or code that cannot be part of a queued file name. The text is for the user.
class QueueNameError : public Error {
public:
    using Error::Error;
};

inline constexpr const char* kFtpSection = "FTP";
inline constexpr const char* kQueueFolderName = "send";
inline constexpr const char* kSendSourceName = "tmp.pdf";
inline constexpr const char* kQueuedDocumentExt = ".pd_";
inline constexpr const char* kQueuedCommentsExt = ".txt";
inline constexpr const char* kSentDocumentExt = ".pb1";
// Beside a queued document once its upload has begun: the name it has on the server and which of
// its files the server has (FtpUploader.h).
inline constexpr const char* kQueueRecordExt = ".rec";

// The server and how to reach it, from section "FTP" of the settings file:
//   Host       server name or address (no default: nothing can be sent without one)
//   Port       default 21
//   User       default "anonymous"
//   Password   kept as the PDF passwords are: in the keyring or enciphered (Secrets.h); one
//              that cannot be had is a `problem`
//   Security   0 plain FTP (default), 1 explicit TLS (AUTH TLS) required
//   RetryLimit further connection attempts after a failed one, default 2 (0..10)
// A Port or Security that is there but is not one of its values is not replaced by the default:
// `problem` names the key, and the uploader sends nothing with such settings.
struct FtpSettings {
    std::string host;
    int port = 21;
    std::string user = "anonymous";
    std::string password; // plain text; never logged or shown
    int security = 0;
    int retryLimit = 2;
    long connectTimeoutSeconds = 10;
    std::string problem; // why these settings cannot be used; empty when they can
};

FtpSettings loadFtpSettings(const settings::SettingsFile& file);
// Stores the password under section "FTP" key "Password" (settings::writeSecret).
void saveFtpPassword(settings::SettingsFile& file, const std::string& plain);

// programFolder (with '/') + "send/".
std::string queueFolder(const std::string& programFolder);

// The cabinet display names "DestName1", "DestName2", ... up to the first empty or missing
// number; {"Default"} when there is none.
std::vector<std::string> cabinetNames(const settings::SettingsFile& file);

// The reference part of a queued name: the text with every blank replaced by "_", or, when the
// text is empty, the local time as "mmdd_hhmmss".
std::string queuedReference(const std::string& text, const LocalTime& now);

// CustCode (default "000") + "~" + DestCode<cabinet + 1> (empty when missing) + "~" + reference.
// `cabinet` is the zero-based entry of the cabinet list. Throws QueueNameError when the name
// could leave the queue folder or would not be a file name on the server: "/", "\", "..",
// control characters, or any of : * ? " < > |.
std::string queuedBaseName(const settings::SettingsFile& file, int cabinet,
                           const std::string& reference);

struct QueueRequest {
    std::string referenceText; // as typed
    int cabinet = 0;           // zero-based entry of the cabinet list
    std::string comments;      // the comment box; lines split at LF (CR dropped)
};

struct QueuedDocument {
    std::string baseName;  // the name chosen, " (2)", " (3)" ... added when one was taken
    bool document = false; // "tmp.pdf" was there and is queued as base name + ".pd_"
    bool comments = false; // base name + ".txt" was written
};

// "Send": writes LastCabinetNo, creates the queue folder, copies programFolder + "tmp.pdf" to
// base name + ".pd_" and, when there is at least one comment line, writes the lines to base name
// + ".txt". A document still queued under the same name is never replaced: the new one takes the
// first of base name + " (2)", " (3)" ... under which the queue holds no document, comments or
// record, so its document and comments keep one name. Every file goes through AtomicFile. Throws
// QueueNameError before anything is written for an unusable name, FileError when a file cannot
// be written.
QueuedDocument queueDocument(const std::string& programFolder, settings::SettingsFile& file,
                             const QueueRequest& request, const Clock& clock);

// The files waiting in the queue folder, sorted by name: comments first, then documents, and the
// records of documents whose upload has begun.
struct QueueContents {
    std::vector<std::string> comments;  // file names (no folder)
    std::vector<std::string> documents; // file names (no folder)
    std::vector<std::string> records;   // file names (no folder)
    bool empty() const { return comments.empty() && documents.empty(); }
};
QueueContents listQueue(const std::string& queueFolder);

// 1234567 -> "1,234,567" (the status line's byte counts).
std::string groupThousands(long long value);

} // namespace qbx::delivery
