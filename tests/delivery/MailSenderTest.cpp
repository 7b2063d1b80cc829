// E-mail of created PDFs: SMTP against a local server, the compose window, the settings.
#include "quillbox/delivery/MailSender.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/LocalServer.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace qbx;
using namespace qbx::delivery;

namespace {

// python3-aiosmtpd on 127.0.0.1 (the system Python that has it), stopped when the object goes.
class SmtpSink {
public:
    // Picks a free port and starts the sink script with the output path and that port, giving
    // ScriptServer an output path + ".ready" file name and a 15-second limit.
    SmtpSink(const test::TempDir& dir)
        : out_(dir.file("received")), port_(test::freeTcpPort()),
          server_("delivery/smtp_sink.py", {out_, std::to_string(port_)}, out_ + ".ready",
                  std::chrono::seconds(15)) {}
    int port() const { return port_; }
    // The envelope and message of the message received.
    std::string received() const {
        // Polls up to 300 × 50 ms (15 s) for the output file, then reads whatever is there.
        waitFor(out_);
        return test::readFile(out_);
    }
    // Does not wait; it is only called after received() has seen the output file.
    std::string attachment() const { return test::readFile(out_ + ".att"); }

private:
    static void waitFor(const std::string& file) {
        for (int i = 0; i < 300 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string out_;
    int port_;
    test::ScriptServer server_;
};

} // namespace

TEST(Mail, TwoAddressLinesGiveOneMessageWithTwoRecipientsAndThePdf) {
    test::TempDir dir;
    dir.write("2006_01_05_3.pdf", test::readFile(test::dataFile("letter2.pdf")));
    SmtpSink sink(dir);
    SmtpSettings s;
    s.server = "127.0.0.1";
    s.port = sink.port();
    s.security = 0;
    s.sender = "scanner@example.com";
    test::RecordingShell shell;
    // The address text has leading spaces, a CRLF line end, an empty line and a trailing space.
    // Each non-empty, trimmed line becomes one recipient.
    MailCreatedPdf(dir.file("2006_01_05_3.pdf"), "  anna@example.com\r\n\nben@example.org \n", s,
                   shell);
    const std::string got = sink.received();
    // The envelope, before the first blank line, is FROM followed by one RCPT per address, in the
    // order given.
    EXPECT_EQ(got.substr(0, got.find("\n\n")),
              "FROM scanner@example.com\nRCPT anna@example.com\nRCPT ben@example.org");
    // The subject is "Scan " followed by the PDF's file name.
    EXPECT_NE(got.find("Subject: Scan 2006_01_05_3.pdf\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("To: <anna@example.com>, <ben@example.org>"), std::string::npos);
    EXPECT_EQ(sink.attachment(), test::readFile(dir.file("2006_01_05_3.pdf")));
    // Sending through SMTP opens no compose window.
    EXPECT_TRUE(shell.mails.empty());
}

TEST(Mail, AnEmptyAddressOpensTheComposeWindow) {
    test::RecordingShell shell;
    // Text holding only spaces and newlines counts as no address. The compose window opens with no
    // recipient, even with default settings that name no server.
    MailCreatedPdf("/out/2006_01_05_3.pdf", " \n ", SmtpSettings{}, shell);
    ASSERT_EQ(shell.mails.size(), 1u);
    EXPECT_TRUE(shell.mails[0].to.empty());
    EXPECT_EQ(shell.mails[0].subject, "Scan 2006_01_05_3.pdf");
    EXPECT_EQ(shell.mails[0].body, "2006_01_05_3.pdf");
    EXPECT_EQ(shell.mails[0].attachments, std::vector<std::string>{"/out/2006_01_05_3.pdf"});

    // When the shell reports failure, ComposeMailWithPdf throws MailError.
    shell.succeed = false;
    EXPECT_THROW(ComposeMailWithPdf("/out/a.pdf", shell), MailError);
}

TEST(Mail, UnusableSettingsAndRefusalsAreClearErrorsWithoutThePassword) {
    test::TempDir dir;
    dir.write("a.pdf", "%PDF-1.4\n");
    test::RecordingShell shell;
    SmtpSettings s;
    s.sender = "me@example.com";
    s.password = "s3cret-pw";
    s.security = 0;
    struct Case {
        const char* what;
        std::string server, address;
        int port;
        const char* expected;
    } cases[] = {
        {"no server", "", "a@example.com", 25, "no mail server is set"},
        {"bad address", "127.0.0.1", "a@example.com\nnot an address", 25,
         "\"not an address\" is not a usable e-mail address."},
        {"nobody listening", "127.0.0.1", "a@example.com", test::freeTcpPort(),
         "could not be e-mailed through 127.0.0.1"},
    };
    for (const Case& c : cases) {
        s.server = c.server;
        s.port = c.port;
        s.user = c.port == 25 ? "" : "me";
        try {
            MailCreatedPdf(dir.file("a.pdf"), c.address, s, shell);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MailError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << ": " << text;
            // No error message, whatever its cause, contains the password.
            EXPECT_EQ(text.find("s3cret"), std::string::npos) << c.what;
        }
    }
}

TEST(Mail, SettingsKeepThePasswordEnciphered) {
    test::TempDir dir;
    settings::SettingsFile ini(dir.file("quillbox.ini"));
    SmtpSettings s;
    s.server = "mail.example.com";
    s.port = 465;
    s.security = 2;
    s.user = "me";
    s.password = "s3cret-pw";
    s.sender = "me@example.com";
    saveSmtpSettings(ini, s);
    // The raw settings file contains no trace of the password, yet loading returns it in full.
    EXPECT_EQ(dir.read("quillbox.ini").find("s3cret"), std::string::npos);
    const SmtpSettings back = loadSmtpSettings(ini);
    EXPECT_EQ(back.server, s.server);
    EXPECT_EQ(back.port, 465);
    EXPECT_EQ(back.security, 2);
    EXPECT_EQ(back.password, "s3cret-pw");
    EXPECT_EQ(back.sender, s.sender);
    // A settings file that does not exist loads with port 587.
    EXPECT_EQ(loadSmtpSettings(settings::SettingsFile(dir.file("none.ini"))).port, 587);
}

// A Port or Security that is there but is not one of its values is not taken for the default:
// no mail goes out (not in the clear, not to another port), and the message names the key. An
// empty address needs no server, so the compose window still opens.
TEST(Mail, AnUnknownSecurityOrABadPortSendsNothingAndNamesTheKey) {
    test::TempDir dir;
    dir.write("a.pdf", "%PDF-1.4\n");
    SmtpSink sink(dir);
    settings::SettingsFile ini(dir.file("quillbox.ini"));
    test::RecordingShell shell;
    const std::pair<const char*, const char*> cases[] = {
        {"Security", "3"}, {"Security", "starttls"}, {"Security", ""}, {"Port", "abc"},
        {"Port", ""},      {"Port", "587 25"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + value);
        ini.WriteStrings("Mail", {{"Server", "127.0.0.1"},
                                  {"Port", std::to_string(sink.port())},
                                  {"Security", "0"},
                                  {"Sender", "scanner@example.com"}});
        ini.WriteString("Mail", key, value);
        const SmtpSettings s = loadSmtpSettings(ini);
        try {
            MailCreatedPdf(dir.file("a.pdf"), "anna@example.com", s, shell);
            ADD_FAILURE() << "no error";
        } catch (const MailError& e) {
            EXPECT_NE(
                std::string(e.what()).find(std::string(key) + "=" + value + " in section [Mail]"),
                std::string::npos)
                << e.what();
        }
        // The sink's output file never appears, so no message reached the server.
        EXPECT_FALSE(std::filesystem::exists(dir.file("received")));
        MailCreatedPdf(dir.file("a.pdf"), "", s, shell);
    }
    EXPECT_EQ(shell.mails.size(), std::size(cases));
}
