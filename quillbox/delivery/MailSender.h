#pragma once

// E-mail of created PDFs: straight to the configured addresses over SMTP (libcurl), or, without
// an address, through the desktop's compose window (Shell::composeMail, xdg-email).

#include "quillbox/common/Error.h"
#include "quillbox/common/Shell.h"
#include "quillbox/settings/SettingsFile.h"

#include <string>
#include <vector>

namespace qbx::delivery {

class MailError : public Error {
public:
    using Error::Error;
};

// The mail server, from section "Mail" of the settings file:
//   Server   host name (no default: mail cannot go out without one)
//   Port     default 587
//   Security 0 plain, 1 STARTTLS required (default), 2 TLS from the start (smtps)
//   User     login name; empty: no login
//   Password kept as the PDF passwords are: in the keyring or enciphered (Secrets.h); one that
//            cannot be had is a `problem`
//   Sender   the From address; empty: User when it is an address
// A Port or Security that is there but is not one of its values is not replaced by the default:
// `problem` names the key, and sendSmtpMail sends nothing with such settings.
struct SmtpSettings {
    std::string server;
    int port = 587;
    int security = 1;
    std::string user;
    std::string password; // plain text; never logged or shown
    std::string sender;
    long timeoutSeconds = 120;
    std::string problem; // why these settings cannot be used; empty when they can
};

inline constexpr const char* kMailSection = "Mail";
SmtpSettings loadSmtpSettings(const settings::SettingsFile& file);
// Stores the settings, the password as settings::storeSecret says.
void saveSmtpSettings(settings::SettingsFile& file, const SmtpSettings& s);
// Stores the mail server's password alone (settings::writeSecret).
void saveMailPassword(settings::SettingsFile& file, const std::string& plain);

// The addresses of an address field: one per line, blanks around them dropped, empty lines
// skipped.
std::vector<std::string> addressLines(const std::string& text);

// "Scan " + the file name without folder.
std::string mailSubject(const std::string& pdfPath);
// The file name without folder.
std::string mailNote(const std::string& pdfPath);

struct OutgoingMail {
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::string attachment; // full path
};

// Sends one message to every recipient with the attachment. Throws MailError with a text for
// the user (never holding the password) when the settings are incomplete, an address is not
// usable, the file cannot be read or the server refuses.
void sendSmtpMail(const SmtpSettings& settings, const OutgoingMail& mail);

// After a PDF was made: addresses in `addressText` get the file over SMTP; an empty address
// opens the compose window with the file attached. Throws MailError.
void MailCreatedPdf(const std::string& pdfPath, const std::string& addressText,
                    const SmtpSettings& settings, Shell& shell);

// The recent-list e-mail: the compose window with the file attached (the file is not tested).
void ComposeMailWithPdf(const std::string& pdfPath, Shell& shell);

} // namespace qbx::delivery
