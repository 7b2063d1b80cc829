/*
 * Builds the send queue's names and files and reads the FTP settings. queueDocument takes its
 * reference from queuedReference and the checked name from queuedBaseName. It then writes the
 * comments and a copy of the PDF under the first free variant of that name. listQueue reports what
 * waits in the folder. loadFtpSettings fills FtpSettings, leaving a rejected Port or Security as
 * an unusable value with a reason in `problem`.
 */
#include "quillbox/delivery/FtpQueue.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/delivery/SettingValue.h"
#include "quillbox/settings/Secrets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace qbx::delivery {

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A queued name becomes a local file in the queue folder and a file on a server that may run
// any system: it must stay one plain name in one folder everywhere.
void checkFileName(const std::string& name) {
    std::string bad;
    for (unsigned char c : name) {
        // Bytes below space and DEL are refused, while bytes from 0x80 up pass, so UTF-8 letters
        // are allowed.
        if (c < ' ' || c == 0x7F) {
            bad = "control characters";
            break;
        }
        if (std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos) {
            bad = std::string("\"") + char(c) + "\"";
            break;
        }
    }
    // Any "..", even inside a name such as "a..b", is refused.
    if (bad.empty() && name.find("..") != std::string::npos)
        bad = "\"..\"";
    if (!bad.empty())
        throw QueueNameError("The document cannot be queued as \"" + name +
                             "\": a reference or "
                             "code must not hold " +
                             bad +
                             ". Leave out / \\ : * ? \" < > | "
                             "and \"..\".");
}

} // namespace

FtpSettings loadFtpSettings(const settings::SettingsFile& f) {
    FtpSettings s;
    s.host = f.ReadString(kFtpSection, "Host", "");
    // A host made only of blanks becomes empty: find_first_not_of returns npos, which erases the
    // whole string.
    s.host.erase(0, s.host.find_first_not_of(" \t"));
    s.host.erase(s.host.find_last_not_of(" \t") + 1);
    // An empty optional gives port 0, and security -1 below, so a rejected value stays unusable
    // instead of falling back to a default.
    s.port = readStrictInteger(f, kFtpSection, "Port", 21, 1, 65535,
                               "a port number from 1 to 65535", s.problem)
                 .value_or(0);
    s.user = f.ReadString(kFtpSection, "User", "anonymous");
    if (s.user.empty())
        s.user = "anonymous";
    // A password that cannot be had sends nothing: never an empty one in its place.
    settings::StoredSecret pw = settings::readSecret(f, kFtpSection, "Password", "FTP password");
    s.password = std::move(pw.plain);
    // A problem already recorded is kept; the password's problem is stored only when there is
    // none.
    if (s.problem.empty())
        s.problem = pw.problem;
    s.security = readStrictInteger(f, kFtpSection, "Security", 0, 0, 1,
                                   "0 for plain FTP or 1 for explicit TLS (required)", s.problem)
                     .value_or(-1);
    // Retry counts outside 0..10 are clamped rather than reported.
    s.retryLimit = std::clamp(f.ReadInteger(kFtpSection, "RetryLimit", 2), 0, 10);
    return s;
}

void saveFtpPassword(settings::SettingsFile& f, const std::string& plain) {
    settings::writeSecret(f, kFtpSection, "Password", plain);
}

std::string queueFolder(const std::string& programFolder) {
    std::string f = programFolder;
    // Example: "/opt/qb" gives "/opt/qb/send/"; an empty program folder gives the relative
    // "send/".
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f + kQueueFolderName + "/";
}

std::vector<std::string> cabinetNames(const settings::SettingsFile& f) {
    std::vector<std::string> names;
    for (int i = 1;; ++i) {
        std::string n = f.ReadString(kFtpSection, "DestName" + std::to_string(i), "");
        // Numbering stops at the first gap: with DestName1 and DestName3 set, only DestName1 is
        // listed.
        if (n.empty())
            break;
        names.push_back(std::move(n));
    }
    if (names.empty())
        names.push_back("Default");
    return names;
}

std::string queuedReference(const std::string& text, const LocalTime& t) {
    if (text.empty()) {
        char stamp[32];
        // Example: month 3, day 5, 14:07:09 gives "0305_140709"; the year is not included.
        std::snprintf(stamp, sizeof stamp, "%02d%02d_%02d%02d%02d", t.month, t.day, t.hour,
                      t.minute, t.second);
        return stamp;
    }
    std::string r = text;
    std::replace(r.begin(), r.end(), ' ', '_');
    return r;
}

std::string queuedBaseName(const settings::SettingsFile& f, int cabinet,
                           const std::string& reference) {
    const std::string dest =
        f.ReadString(kFtpSection, "DestCode" + std::to_string(cabinet + 1), "");
    const std::string cust = f.ReadString(kFtpSection, "CustCode", "000");
    const std::string name = cust + "~" + dest + "~" + reference;
    // The check runs on the joined name, so a bad CustCode or DestCode is refused like a bad
    // reference.
    checkFileName(name);
    return name;
}

QueuedDocument queueDocument(const std::string& programFolder, settings::SettingsFile& f,
                             const QueueRequest& request, const Clock& clock) {
    const std::string reference = queuedReference(request.referenceText, clock.now());
    QueuedDocument q;
    q.baseName = queuedBaseName(f, request.cabinet, reference);
    // The cabinet number is stored one-based, matching the DestCode and DestName numbering. This
    // runs only after the name check has passed.
    f.WriteInteger(kFtpSection, "LastCabinetNo", request.cabinet + 1);

    const std::string folder = queueFolder(programFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw FileError(folder, errnoText(ec.value()), ec.value());

    std::optional<std::string> pdf;
    const std::string source = programFolder + kSendSourceName;
    if (fs::is_regular_file(source)) {
        std::ifstream in(source, std::ios::binary);
        pdf.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A read error other than reaching the end of the file aborts before any queue file is
        // written.
        if (!in.good() && !in.eof())
            throw FileError(source, "cannot be read");
    }
    std::optional<std::string> text;
    if (!request.comments.empty()) {
        text.emplace();
        // Carriage returns are dropped, and a final line feed is added when missing.
        for (char c : request.comments)
            if (c != '\r')
                *text += c;
        if (text->back() != '\n')
            *text += '\n';
    }

    // A name whose document, comments or record is still in the queue belongs to a document
    // not yet sent (or whose upload has begun): the new one takes the next free name, so neither
    // replaces the other here or on the server. Existing::Keep closes the gap to a second
    // program queueing at the same moment.
    const std::string base = q.baseName;
    for (int n = 1;; ++n) {
        q.baseName = n == 1 ? base : base + " (" + std::to_string(n) + ")";
        const std::string path = folder + q.baseName;
        // symlink_status counts a dangling link or any other kind of entry as taking the name.
        if (fs::exists(fs::symlink_status(path + kQueuedDocumentExt)) ||
            fs::exists(fs::symlink_status(path + kQueuedCommentsExt)) ||
            fs::exists(fs::symlink_status(path + kQueueRecordExt)))
            continue;
        try {
            // The comments first: the uploader takes a document's comments with it, never a
            // document without the comments it was queued with.
            if (text) {
                // With Existing::Keep, a file created meanwhile by another program raises
                // FileExistsError, which is handled below, instead of being replaced.
                AtomicFile out(path + kQueuedCommentsExt, Existing::Keep);
                out.write(*text);
                out.commit();
                q.comments = true;
            }
            if (pdf) {
                AtomicFile out(path + kQueuedDocumentExt, Existing::Keep);
                out.write(*pdf);
                out.commit();
                q.document = true;
            }
        } catch (const FileExistsError&) {
            if (q.comments)
                throw; // the comments are queued under this name: keep the pair together
            // Nothing was committed under this name yet, so the next number is tried.
            continue;
        }
        return q;
    }
}

QueueContents listQueue(const std::string& folder) {
    QueueContents q;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Entries that cannot be examined are skipped rather than thrown on.
        if (!it->is_regular_file(ec))
            continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        if (endsWith(name, kQueuedCommentsExt))
            q.comments.push_back(name);
        else if (endsWith(name, kQueuedDocumentExt))
            q.documents.push_back(name);
        else if (endsWith(name, kQueueRecordExt))
            q.records.push_back(name);
    }
    // Sorting makes the order independent of the directory's listing order.
    std::sort(q.comments.begin(), q.comments.end());
    std::sort(q.documents.begin(), q.documents.end());
    std::sort(q.records.begin(), q.records.end());
    return q;
}

std::string groupThousands(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Example: 1234567 gives the digits "1234567"; a comma goes in at index 4, then at index 1,
    // giving "1,234,567".
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(size_t(i), ",");
    return value < 0 ? "-" + digits : digits;
}

} // namespace qbx::delivery
