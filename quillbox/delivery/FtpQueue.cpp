#include "quillbox/delivery/FtpQueue.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/settings/PasswordCipher.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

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
        if (c < ' ' || c == 0x7F) {
            bad = "control characters";
            break;
        }
        if (std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos) {
            bad = std::string("\"") + char(c) + "\"";
            break;
        }
    }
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
    s.host.erase(0, s.host.find_first_not_of(" \t"));
    s.host.erase(s.host.find_last_not_of(" \t") + 1);
    s.port = f.ReadInteger(kFtpSection, "Port", 21);
    s.user = f.ReadString(kFtpSection, "User", "anonymous");
    if (s.user.empty())
        s.user = "anonymous";
    s.password = settings::DecryptPassword(f.ReadString(kFtpSection, "Password", ""));
    s.security = f.ReadInteger(kFtpSection, "Security", 0);
    s.retryLimit = std::clamp(f.ReadInteger(kFtpSection, "RetryLimit", 2), 0, 10);
    return s;
}

void saveFtpPassword(settings::SettingsFile& f, const std::string& plain) {
    f.WriteString(kFtpSection, "Password", settings::EncryptPassword(plain));
}

std::string queueFolder(const std::string& programFolder) {
    std::string f = programFolder;
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f + kQueueFolderName + "/";
}

std::vector<std::string> cabinetNames(const settings::SettingsFile& f) {
    std::vector<std::string> names;
    for (int i = 1;; ++i) {
        std::string n = f.ReadString(kFtpSection, "DestName" + std::to_string(i), "");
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
    checkFileName(name);
    return name;
}

QueuedDocument queueDocument(const std::string& programFolder, settings::SettingsFile& f,
                             const QueueRequest& request, const Clock& clock) {
    const std::string reference = queuedReference(request.referenceText, clock.now());
    QueuedDocument q;
    q.baseName = queuedBaseName(f, request.cabinet, reference);
    f.WriteInteger(kFtpSection, "LastCabinetNo", request.cabinet + 1);

    const std::string folder = queueFolder(programFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw FileError(folder, errnoText(ec.value()), ec.value());

    const std::string source = programFolder + kSendSourceName;
    if (fs::is_regular_file(source)) {
        std::ifstream in(source, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof())
            throw FileError(source, "cannot be read");
        AtomicFile out(folder + q.baseName + kQueuedDocumentExt);
        out.write(bytes);
        out.commit();
        q.document = true;
    }
    if (!request.comments.empty()) {
        std::string text;
        for (char c : request.comments)
            if (c != '\r')
                text += c;
        if (text.back() != '\n')
            text += '\n';
        AtomicFile out(folder + q.baseName + kQueuedCommentsExt);
        out.write(text);
        out.commit();
        q.comments = true;
    }
    return q;
}

QueueContents listQueue(const std::string& folder) {
    QueueContents q;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        if (endsWith(name, kQueuedCommentsExt))
            q.comments.push_back(name);
        else if (endsWith(name, kQueuedDocumentExt))
            q.documents.push_back(name);
    }
    std::sort(q.comments.begin(), q.comments.end());
    std::sort(q.documents.begin(), q.documents.end());
    return q;
}

std::string groupThousands(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(size_t(i), ",");
    return value < 0 ? "-" + digits : digits;
}

} // namespace qbx::delivery
