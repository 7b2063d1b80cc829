/*
 * Reads and writes the mail settings of kMailSection, and sends a created PDF either directly with
 * sendSmtpMail to addresses given as text, or, when that text holds none, as a draft in the
 * shell's mail program. Both paths use the PDF's file name as the body and put it in the subject.
 * The password goes through the settings secret functions rather than being read or written plain.
 */
#include "quillbox/delivery/MailSender.h"

#include "quillbox/delivery/SettingValue.h"
#include "quillbox/settings/Secrets.h"

#include <filesystem>

namespace qbx::delivery {

namespace {

// Strips blanks, tabs, CR and LF from both ends; text made only of these gives an empty string.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

SmtpSettings loadSmtpSettings(const settings::SettingsFile& f) {
    SmtpSettings s;
    s.server = trim(f.ReadString(kMailSection, "Server", ""));
    // A missing integer becomes 0 here and -1 for Security, both outside the ranges asked for, so
    // neither can pass as a usable setting.
    s.port = readStrictInteger(f, kMailSection, "Port", 587, 1, 65535,
                               "a port number from 1 to 65535", s.problem)
                 .value_or(0);
    s.security = readStrictInteger(f, kMailSection, "Security", 1, 0, 2,
                                   "0 for plain SMTP, 1 for STARTTLS (required) or 2 for TLS "
                                   "from the start",
                                   s.problem)
                     .value_or(-1);
    s.user = f.ReadString(kMailSection, "User", "");
    // A password that cannot be had sends nothing: never an empty one in its place.
    settings::StoredSecret pw = settings::readSecret(f, kMailSection, "Password", "mail password");
    s.password = std::move(pw.plain);
    // Only the first problem is kept: a Port or Security problem hides the password's.
    if (s.problem.empty())
        s.problem = pw.problem;
    s.sender = trim(f.ReadString(kMailSection, "Sender", ""));
    return s;
}

void saveSmtpSettings(settings::SettingsFile& f, const SmtpSettings& s) {
    // The value storeSecret returns is what is written under Password, not the plain text.
    const std::string password = settings::storeSecret(f, kMailSection, "Password", s.password);
    f.WriteStrings(kMailSection, {{"Server", s.server},
                                  {"Port", std::to_string(s.port)},
                                  {"Security", std::to_string(s.security)},
                                  {"User", s.user},
                                  {"Password", password},
                                  {"Sender", s.sender}});
}

void saveMailPassword(settings::SettingsFile& f, const std::string& plain) {
    settings::writeSecret(f, kMailSection, "Password", plain);
}

std::vector<std::string> addressLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // Using <= reads a last line with no line end. For "a\r\nb": "a", then the empty piece between
    // CR and LF is dropped, then "b"; start becomes 5 and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        if (!line.empty())
            out.push_back(line);
        start = end + 1;
    }
    return out;
}

std::string mailNote(const std::string& pdfPath) {
    return std::filesystem::path(pdfPath).filename().string();
}

std::string mailSubject(const std::string& pdfPath) { return "Scan " + mailNote(pdfPath); }

void MailCreatedPdf(const std::string& pdfPath, const std::string& addressText,
                    const SmtpSettings& settings, Shell& shell) {
    const std::vector<std::string> to = addressLines(addressText);
    if (to.empty())
        return ComposeMailWithPdf(pdfPath, shell);
    sendSmtpMail(settings, {to, mailSubject(pdfPath), mailNote(pdfPath), pdfPath});
}

void ComposeMailWithPdf(const std::string& pdfPath, Shell& shell) {
    MailDraft d;
    d.subject = mailSubject(pdfPath);
    d.body = mailNote(pdfPath);
    d.attachments = {pdfPath};
    // A mail program that cannot start throws MailError instead of returning quietly.
    if (!shell.composeMail(d))
        throw MailError("The mail program could not be started to send " + pdfPath + ".");
}

} // namespace qbx::delivery
