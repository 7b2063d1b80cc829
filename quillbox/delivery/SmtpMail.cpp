// Sending a mail over SMTP with libcurl; part of the module libquillbox-delivery.so.
#include "quillbox/delivery/MailSender.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>

namespace qbx::delivery {

namespace {

// An address must stay one address: no blanks, controls, brackets or list separators that
// would let the text add recipients or headers of its own.
bool usableAddress(const std::string& a) {
    // Only characters that would break the envelope or a header are checked here, not full address
    // syntax: one '@' anywhere is enough.
    if (a.empty() || a.find('@') == std::string::npos)
        return false;
    // Reading unsigned char lets bytes 0x80 and above through, while c <= ' ' rejects space, tab,
    // CR, LF and every other control.
    for (unsigned char c : a)
        if (c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"')
            return false;
    return true;
}

// Standard base64 with '=' padding: each 3 bytes give 4 characters. Example: 4 bytes give one full
// group plus "xx==", 8 characters in all.
std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The loop stops once fewer than three bytes remain, so i is then size, size-1 or size-2.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 |
                           (unsigned char)in[i + 2];
        out += {t[v >> 18], t[v >> 12 & 63], t[v >> 6 & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {t[v >> 18], t[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {t[v >> 18], t[v >> 12 & 63], t[v >> 6 & 63], '='};
    }
    return out;
}

// Header text: plain when it is printable ASCII, else an RFC 2047 encoded word, so that no
// file name can break the header apart.
std::string headerText(const std::string& s) {
    // Any byte outside space..'~', CR and LF included, switches to the encoded form. The bytes are
    // encoded as they are and labelled UTF-8.
    bool plain = true;
    for (unsigned char c : s)
        if (c < ' ' || c > '~')
            plain = false;
    return plain ? s : "=?UTF-8?B?" + base64(s) + "?=";
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// curl_slist_append returns null on failure without freeing the list, which stays owned by `list`
// and is freed as the exception unwinds.
void append(std::unique_ptr<curl_slist, SlistDeleter>& list, const std::string& s) {
    curl_slist* l = curl_slist_append(list.get(), s.c_str());
    if (!l)
        throw MailError("Out of memory while preparing the e-mail.");
    // The returned head is usually the same pointer. Calling reset on it without release would
    // free the list that was just extended.
    list.release();
    list.reset(l);
}

} // namespace

// Every setting and input is checked before libcurl is touched, so a rejected mail never opens a
// connection. `problem` comes first so that the message names the bad key.
void sendSmtpMail(const SmtpSettings& s, const OutgoingMail& mail) {
    if (!s.problem.empty())
        throw MailError("The PDF was not e-mailed: " + s.problem);
    if (s.security < 0 || s.security > 2)
        throw MailError("The PDF was not e-mailed: the mail security " +
                        std::to_string(s.security) + " is not valid.");
    if (s.server.empty())
        throw MailError("The PDF cannot be e-mailed: no mail server is set (Server in section "
                        "[Mail] of the settings file).");
    // Sender falls back to User, and a login name that is no address is then rejected as the
    // sender.
    std::string from = s.sender.empty() ? s.user : s.sender;
    if (!usableAddress(from))
        throw MailError("The PDF cannot be e-mailed: no usable sender address is set (Sender in "
                        "section [Mail] of the settings file).");
    if (mail.to.empty())
        throw MailError("The PDF cannot be e-mailed: there is no recipient.");
    for (const std::string& a : mail.to)
        if (!usableAddress(a))
            throw MailError("\"" + a + "\" is not a usable e-mail address.");
    if (s.port < 1 || s.port > 65535)
        throw MailError("The mail server port " + std::to_string(s.port) + " is not valid.");
    if (!std::filesystem::is_regular_file(mail.attachment))
        throw MailError("Can't find " + mail.attachment + ".");

    // A function-local static runs the global initialisation once per process, on the first send.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw MailError("The mail library could not be started.");
    CURL* c = curl.get();
    const std::string url = std::string(s.security == 2 ? "smtps://" : "smtp://") + s.server +
                            ":" + std::to_string(s.port);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Limits libcurl to the two mail schemes, whatever the server text holds.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Security 1 demands STARTTLS and fails if the server cannot do it. Security 2 gets TLS from
    // the smtps scheme, and 0 stays plain.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     s.security == 1 ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    // Without a User no login is attempted and the stored password is not handed to libcurl.
    if (!s.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, s.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.c_str());
    }
    const std::string mailFrom = "<" + from + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
    // libcurl does not copy slists, so rcpt and headers must live until curl_easy_perform returns.
    // Being declared after curl, they are also freed before the handle.
    std::unique_ptr<curl_slist, SlistDeleter> rcpt;
    std::string toHeader = "To: ";
    for (size_t i = 0; i < mail.to.size(); ++i) {
        append(rcpt, "<" + mail.to[i] + ">");
        // Example: recipients a@x and b@y give "To: <a@x>, <b@y>".
        toHeader += (i ? ", <" : "<") + mail.to[i] + ">";
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    append(headers, "From: <" + from + ">");
    append(headers, toHeader);
    append(headers, "Subject: " + headerText(mail.subject));
    // For SMTP with MIMEPOST, this list supplies the message's own headers.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, mail.body.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    curl_mimepart* file = curl_mime_addpart(mime.get());
    // The earlier check only proved a regular file existed. A failure to attach it here still
    // aborts before anything is sent.
    if (curl_mime_filedata(file, mail.attachment.c_str()) != CURLE_OK)
        throw MailError("Can't read " + mail.attachment + ".");
    curl_mime_type(file, "application/pdf");
    curl_mime_encoder(file, "base64");
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // The whole transfer is bounded by the settings' timeout (120 s unless changed), and the
    // connection alone by 30 s.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, s.timeoutSeconds);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Zeroed so an empty buffer shows libcurl wrote no detail, and the code's generic text is used
    // instead.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string why = errorText[0] ? errorText : curl_easy_strerror(rc);
        throw MailError("The PDF could not be e-mailed through " + s.server + ": " + why);
    }
}

} // namespace qbx::delivery
