// quillbox-cli send and set-ftp-password over a program folder, against a local FTP server.
#include "quillbox/delivery/FtpQueue.h"
#include "quillbox/delivery/MailSender.h"
#include "quillbox/settings/PasswordCipher.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace qbx;

namespace {

test::RunResult cli(const std::string& args) {
    return test::run(std::string(QBX_BIN_DIR) + "/quillbox-cli " + args);
}

// A program folder whose settings point at `server`, with one document queued as 000~~Ref.
struct Queued {
    test::TempDir home;
    std::string h = test::quoted(home.path().string());
    settings::SettingsFile ini{home.file("quillbox.ini")};
    explicit Queued(const test::FtpServer& server) {
        ini.WriteStrings("FTP", {{"Host", "127.0.0.1"},
                                 {"Port", std::to_string(server.port())},
                                 {"User", server.config().user}});
        delivery::saveFtpPassword(ini, server.config().password);
        home.write("tmp.pdf", "%PDF-1.4\n");
        FixedClock clock;
        delivery::queueDocument(home.folder(), ini, {"Ref", 0, "note"}, clock);
    }
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(CliSend, StoresThePasswordAndFlushesTheQueue) {
    test::TempDir home, net;
    const std::string h = test::quoted(home.path().string());
    settings::SettingsFile ini(home.file("quillbox.ini"));
    test::FtpServer server(net.path());
    ini.WriteStrings(
        "FTP",
        {{"Host", "127.0.0.1"}, {"Port", std::to_string(server.port())}, {"User", "scanner"}});

    // The password from standard input, stored enciphered.
    test::RunResult r = test::run("echo pa55word | " + std::string(QBX_BIN_DIR) +
                                  "/quillbox-cli set-ftp-password --home " + h + " -");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string stored = ini.ReadString("FTP", "Password", "");
    EXPECT_NE(stored, "pa55word");
    EXPECT_EQ(settings::DecryptPassword(stored), "pa55word");

    r = cli("send --home " + h);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("nothing queued"), std::string::npos) << r.output;

    home.write("tmp.pdf", "%PDF-1.4\n");
    FixedClock clock;
    delivery::queueDocument(home.folder(), ini, {"Ref 1", 0, "note"}, clock);
    r = cli("send --verbose --home " + h);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_LT(r.output.find("sent 000~~Ref_1.txt\n"), r.output.find("sent 000~~Ref_1.pd_\n"))
        << r.output;
    EXPECT_NE(r.output.find("sent 000~~Ref_1.pd_\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("PASS ********"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("pa55word"), std::string::npos) << r.output;
    EXPECT_TRUE(server.has("000~~Ref_1.pb1"));

    // A wrong password: exit 1, the reason, and the queue as it was.
    delivery::queueDocument(home.folder(), ini, {"Ref 2", 0, ""}, clock);
    ASSERT_EQ(cli("set-ftp-password --home " + h + " wrong").status, 0);
    r = cli("send --home " + h);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("queued 000~~Ref_2.pd_"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("refused the login"), std::string::npos) << r.output;
    EXPECT_TRUE(home.exists("send/000~~Ref_2.pd_"));

    EXPECT_EQ(cli("set-ftp-password --home " + h).status, 2);
    EXPECT_EQ(cli("send --hom " + h).status, 2);
}

// Both servers' passwords, from an argument or from standard input, go enciphered into their
// own section, where the sending code reads them.
TEST(CliSend, EachPasswordCommandStoresItsServersPasswordEnciphered) {
    struct Case {
        const char* command;
        const char* section;
    };
    for (const Case c : {Case{"set-mail-password", "Mail"}, Case{"set-ftp-password", "FTP"}}) {
        SCOPED_TRACE(c.command);
        test::TempDir home;
        const std::string h = test::quoted(home.path().string());
        settings::SettingsFile ini(home.file("quillbox.ini"));
        test::RunResult r = test::run("echo 'se cret' | " + std::string(QBX_BIN_DIR) +
                                      "/quillbox-cli " + c.command + " --home " + h + " -");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("se cret"), std::string::npos) << r.output;
        const std::string stored = ini.ReadString(c.section, "Password", "");
        EXPECT_NE(stored, "se cret");
        EXPECT_EQ(settings::DecryptPassword(stored), "se cret");
        ASSERT_EQ(cli(std::string(c.command) + " --home " + h + " other").status, 0);
        EXPECT_EQ(settings::DecryptPassword(ini.ReadString(c.section, "Password", "")), "other");
        EXPECT_EQ(cli(std::string(c.command) + " --home " + h + " a b").status, 2);
    }
    test::TempDir home;
    settings::SettingsFile ini(home.file("quillbox.ini"));
    ASSERT_EQ(cli("set-mail-password --home " + test::quoted(home.path().string()) + " pw").status,
              0);
    EXPECT_EQ(delivery::loadSmtpSettings(ini).password, "pw");
}

TEST(CliSend, AnUnknownSecuritySendsNothing) {
    test::TempDir net;
    test::FtpServer server(net.path());
    Queued q(server);
    q.ini.WriteString("FTP", "Security", "2");
    const test::RunResult r = cli("send --home " + q.h);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Security=2 in section [FTP]"), std::string::npos) << r.output;
    EXPECT_EQ(server.commands(), "");
    EXPECT_TRUE(q.home.exists("send/000~~Ref.pd_"));
}

// A document the server has whose queued file cannot be removed (here: immutable) is marked
// sent: send says so and fails, and no later run sends it again.
TEST(CliSend, ASentDocumentThatCannotLeaveTheQueueIsNotSentAgain) {
    test::TempDir net;
    test::FtpServer server(net.path());
    Queued q(server);
    const std::string pdf = test::quoted(q.home.file("send/000~~Ref.pd_"));
    if (std::system(("chattr +i " + pdf + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no immutable files here (chattr +i needs root on ext2/3/4, XFS, Btrfs)";
    struct Mutable {
        std::string pdf;
        ~Mutable() { std::system(("chattr -i " + pdf).c_str()); }
    } undo{pdf};

    test::RunResult r = cli("send --home " + q.h);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("000~~Ref.pd_ was sent"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("cannot be removed from the queue folder"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("not sent again"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("queued 000~~Ref.pd_"), std::string::npos) << r.output;
    EXPECT_TRUE(server.has("000~~Ref.pb1"));
    EXPECT_TRUE(server.has("000~~Ref.txt"));
    EXPECT_FALSE(q.home.exists("send/000~~Ref.txt"));
    // The receiving side takes the document away; a later run must not bring it back.
    std::filesystem::remove(server.root() + "/000~~Ref.pb1");
    r = cli("send --home " + q.h);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot be removed from the queue folder"), std::string::npos)
        << r.output;
    EXPECT_FALSE(server.has("000~~Ref.pb1"));
    EXPECT_EQ(count(server.commands(), "STOR "), 2u) << server.commands();

    // Once it can be removed, it goes without being sent again, and so does its record.
    std::system(("chattr -i " + pdf).c_str());
    r = cli("send --home " + q.h);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count(server.commands(), "STOR "), 2u) << server.commands();
    EXPECT_FALSE(server.has("000~~Ref.pb1"));
    for (const auto& f : std::filesystem::directory_iterator(q.home.file("send")))
        EXPECT_EQ(f.path().filename().string()[0], '.') << f.path() << " is left in the queue";
}

// An empty line is more likely a slip than a wish to erase the stored password: refused, the
// stored one kept; --clear erases it. A password also comes from a file, and shows in nothing
// the command prints, not even when it looks like an option.
TEST(CliSend, AnEmptyPasswordIsRefusedAndClearErasesTheStoredOne) {
    struct Case {
        const char* command;
        const char* section;
    };
    for (const Case c : {Case{"set-ftp-password", "FTP"}, Case{"set-mail-password", "Mail"}}) {
        SCOPED_TRACE(c.command);
        test::TempDir home;
        const std::string command = std::string(QBX_BIN_DIR) + "/quillbox-cli " + c.command +
                                    " --home " + test::quoted(home.path().string());
        settings::SettingsFile ini(home.file("quillbox.ini"));
        auto stored = [&] {
            return settings::DecryptPassword(ini.ReadString(c.section, "Password", ""));
        };
        home.write("pw.txt", "Fil3 pw\n");
        test::RunResult r =
            test::run(command + " --password-file " + test::quoted(home.file("pw.txt")));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(stored(), "Fil3 pw");

        for (const std::string& slip :
             {"echo '' | " + command + " -", command + " ''", "printf '' | " + command + " -",
              command + " --password ''", command + " --s3cret", command + " --clear x"}) {
            r = test::run(slip);
            EXPECT_NE(r.status, 0) << slip;
            EXPECT_FALSE(r.output.empty()) << slip;
            EXPECT_EQ(r.output.find("s3cret"), std::string::npos) << r.output;
            EXPECT_EQ(stored(), "Fil3 pw") << slip;
        }
        r = test::run(command + " --clear");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(ini.ReadString(c.section, "Password", "x"), "");
    }
}
