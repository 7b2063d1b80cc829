// The passwords in the desktop keyring: gnome-keyring-daemon on a private D-Bus session of the
// test's own (never the user's bus or keyrings), unlocked with a test password or locked; and the
// settings file's enciphered passwords when no Secret Service runs.
#include "quillbox/delivery/FtpQueue.h"
#include "quillbox/delivery/FtpUploader.h"
#include "quillbox/delivery/MailSender.h"
#include "quillbox/settings/KeyringStore.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/PasswordCipher.h"
#include "quillbox/settings/Secrets.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace qbx;
using namespace std::chrono_literals;

namespace {

const std::string kFtp = "ftp-Pässword 1";
const std::string kMail = "mail secret 2";
const std::string kOwner = "Owner €3";
const std::string kUser = "user 4";

bool onPath(const std::string& program) {
    return test::run("command -v " + program + " >/dev/null").status == 0;
}

// Starts `argv` with the environment `env`, `input` on its standard input, output discarded.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& input = {}) {
    std::vector<char*> args, vars;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& v : env)
        vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    int in[2];
    if (::pipe(in) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    ::close(in[0]);
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    return pid;
}

void stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = 0;
}

std::string absolute(const std::string& program) {
    const std::string out = test::run("command -v " + program).output;
    return out.substr(0, out.find('\n'));
}

// A D-Bus session bus of the test's own, that starts no service, and (on request) a
// gnome-keyring-daemon on it whose keyrings live in the test's folder. The bus address is the
// process's session bus from then on, so each case runs in a process of its own (ctest runs them
// so); a second case in the same process is skipped.
class PrivateSession : public ::testing::Test {
protected:
    void SetUp() override {
        static bool used = false;
        if (used)
            GTEST_SKIP() << "each keyring case needs a process of its own (run it through ctest "
                            "or with --gtest_filter)";
        used = true;
        if (!onPath("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        if (!onPath("gnome-keyring-daemon"))
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package "
                            "gnome-keyring): the keyring cases need it";
        if (!onPath("secret-tool"))
            GTEST_SKIP() << "secret-tool is not installed (Debian package libsecret-tools)";

        const std::string socket = dir_.file("bus");
        dir_.write("bus.conf",
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=" +
                       socket +
                       "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                       "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                       "</policy></busconfig>\n");
        // Whatever bus the user has, this process and its children see only this one; and
        // QtKeychain takes the Secret Service (libsecret) whatever desktop runs the tests.
        address_ = "unix:path=" + socket;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                              "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
            ::unsetenv(v);
        bus_ = spawn({absolute("dbus-daemon"), "--config-file=" + dir_.file("bus.conf"), "--nofork",
                      "--nopidfile"},
                     environment());
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(std::filesystem::exists(socket)) << "the private bus did not start";
        settings::setSecretStore(&store_);
    }

    void TearDown() override {
        settings::setSecretStore(nullptr);
        stop(keyring_);
        stop(bus_);
    }

    // This process's environment with the keyring daemon's folders in the test folder.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (!v.starts_with("HOME=") && !v.starts_with("XDG_DATA_HOME=") &&
                !v.starts_with("XDG_RUNTIME_DIR=") && !v.starts_with("XDG_CONFIG_HOME="))
                env.emplace_back(v);
        }
        for (const char* name : {"home", "run"}) {
            std::filesystem::create_directories(dir_.file(name));
            std::filesystem::permissions(dir_.file(name), std::filesystem::perms::owner_all);
        }
        env.push_back("HOME=" + dir_.file("home"));
        env.push_back("XDG_DATA_HOME=" + dir_.file("home"));
        env.push_back("XDG_CONFIG_HOME=" + dir_.file("home"));
        env.push_back("XDG_RUNTIME_DIR=" + dir_.file("run"));
        return env;
    }

    // gnome-keyring-daemon, its login keyring made and unlocked with a test password.
    void startKeyring() {
        keyring_ = spawn(
            {absolute("gnome-keyring-daemon"), "--foreground", "--unlock", "--components=secrets"},
            environment(), "test password");
        for (int i = 0; i < 200 && !store_.available(); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(store_.available()) << "gnome-keyring-daemon did not take the bus name";
    }

    void lockKeyring() {
        const auto r = test::run("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                                 "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                                 "array:objpath:/org/freedesktop/secrets/collection/login");
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // What secret-tool (libsecret, outside our code) finds under the item's attributes.
    test::RunResult lookUp(std::string_view section, std::string_view key) const {
        const settings::SecretName n = settings::secretName(ini_.path(), section, key);
        return test::run("secret-tool lookup server Quillbox user " +
                         test::quoted(n.folder + n.key));
    }

    std::string fileText() const { return dir_.read("quillbox.ini"); }

    // The three secrets stored as the program stores them: FTP, mail, the PDF passwords.
    void storeAll() {
        delivery::saveFtpPassword(ini_, kFtp);
        delivery::SmtpSettings smtp;
        smtp.server = "127.0.0.1";
        smtp.user = "me@example.org";
        smtp.password = kMail;
        delivery::saveSmtpSettings(ini_, smtp);
        settings::Options o = settings::defaultOptions(dir_.folder());
        o.ownerPassword = kOwner;
        o.userPassword = kUser;
        settings::saveOptions(ini_, "Default", o);
    }

    void expectAllRead() {
        const delivery::FtpSettings ftp = delivery::loadFtpSettings(ini_);
        EXPECT_EQ(ftp.problem, "");
        EXPECT_EQ(ftp.password, kFtp);
        const delivery::SmtpSettings smtp = delivery::loadSmtpSettings(ini_);
        EXPECT_EQ(smtp.problem, "");
        EXPECT_EQ(smtp.password, kMail);
        const settings::Options o = settings::loadOptions(ini_, "Default", dir_.folder());
        EXPECT_EQ(o.ownerPassword, kOwner);
        EXPECT_EQ(o.userPassword, kUser);
        EXPECT_EQ(o.ownerPasswordProblem + o.userPasswordProblem, "");
    }

    // No password, plain or enciphered, in the file: only markers.
    void expectNoSecretInFile() {
        const std::string text = fileText();
        for (const std::string& pw : {kFtp, kMail, kOwner, kUser}) {
            EXPECT_EQ(text.find(pw), std::string::npos) << text;
            EXPECT_EQ(text.find(settings::EncryptPassword(pw)), std::string::npos) << text;
        }
        for (const auto& [section, key] : {std::pair{"FTP", "Password"},
                                           {"Mail", "Password"},
                                           {"Default", "ProtectionPW1"},
                                           {"Default", "ProtectionPW2"}})
            EXPECT_EQ(ini_.ReadString(section, key, ""), settings::kKeyringMarker)
                << section << " " << key;
    }

    test::RunResult cli(const std::string& args) const {
        return test::run("timeout 60 " + std::string(QBX_BIN_DIR) + "/quillbox-cli " + args +
                         " --home " + test::quoted(dir_.path().string()));
    }

    test::TempDir dir_;
    settings::SettingsFile ini_{dir_.file("quillbox.ini")};
    settings::KeyringStore store_{10s};
    std::string address_;
    pid_t bus_ = 0;
    pid_t keyring_ = 0;
};

using KeyringTest = PrivateSession;

TEST_F(KeyringTest, KeepsTheThreeSecretsThereAndTheFileHoldsNone) {
    startKeyring();
    storeAll();
    expectNoSecretInFile();
    expectAllRead();
    // Under the attributes program "Quillbox", program folder and key name, for any client.
    EXPECT_EQ(lookUp("FTP", "Password").output, kFtp);
    EXPECT_EQ(lookUp("Mail", "Password").output, kMail);
    EXPECT_EQ(lookUp("Default", "ProtectionPW1").output, kOwner);
    EXPECT_EQ(lookUp("Default", "ProtectionPW2").output, kUser);

    // The command line stores and reads the same way.
    dir_.write("pw", "from the command line\n");
    const auto r = cli("set-ftp-password --password-file " + test::quoted(dir_.file("pw")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("stored in the desktop keyring"), std::string::npos) << r.output;
    EXPECT_EQ(lookUp("FTP", "Password").output, "from the command line");
    EXPECT_EQ(delivery::loadFtpSettings(ini_).password, "from the command line");

    // An erased password leaves neither a marker nor a keyring item behind.
    delivery::saveFtpPassword(ini_, "");
    EXPECT_EQ(ini_.ReadString("FTP", "Password", "?"), "");
    EXPECT_NE(lookUp("FTP", "Password").status, 0);
}

TEST_F(KeyringTest, MovesEncipheredPasswordsThereAtTheNextSave) {
    // A settings file from before the keyring, read as before.
    settings::setSecretStore(nullptr);
    storeAll();
    EXPECT_EQ(ini_.ReadString("FTP", "Password", ""), settings::EncryptPassword(kFtp));
    settings::setSecretStore(&store_);
    startKeyring();
    expectAllRead();
    EXPECT_EQ(ini_.ReadString("Mail", "Password", ""), settings::EncryptPassword(kMail));

    // Saving the options moves all four.
    settings::saveOptions(ini_, "Default", settings::loadOptions(ini_, "Default", dir_.folder()));
    expectNoSecretInFile();
    expectAllRead();
    EXPECT_EQ(lookUp("Mail", "Password").output, kMail);
}

TEST_F(KeyringTest, LockedKeyringIsAnErrorNeverAnEmptyPassword) {
    startKeyring();
    storeAll();
    lockKeyring();

    const delivery::FtpSettings ftp = delivery::loadFtpSettings(ini_);
    EXPECT_EQ(ftp.password, "");
    EXPECT_EQ(ftp.problem, "The FTP password is kept in the desktop keyring, which did not give "
                           "it. The desktop keyring is locked.");
    const std::atomic<bool> cancel{false};
    delivery::FtpObserver quiet;
    EXPECT_EQ(delivery::sendQueue(ftp, dir_.folder() + "send/", quiet, cancel).status,
              delivery::FtpResult::Status::BadSettings);
    const delivery::SmtpSettings smtp = delivery::loadSmtpSettings(ini_);
    EXPECT_NE(smtp.problem.find("mail password"), std::string::npos) << smtp.problem;
    EXPECT_THROW(delivery::sendSmtpMail(smtp, {{"you@example.org"}, "s", "b", dir_.file("x")}),
                 delivery::MailError);

    settings::Options o = settings::loadOptions(ini_, "Default", dir_.folder());
    EXPECT_EQ(o.ownerPassword, "");
    EXPECT_EQ(o.ownerPasswordUndeciphered, settings::kKeyringMarker);
    EXPECT_NE(o.ownerPasswordProblem.find("PDF owner password"), std::string::npos);
    EXPECT_NE(o.userPasswordProblem, "");

    // Saved unchanged, the options keep the markers; a new password the keyring does not take
    // is refused, and neither it nor an empty one reaches the file.
    settings::saveOptions(ini_, "Default", o);
    expectNoSecretInFile();
    o.ownerPassword = "new one";
    o.ownerPasswordUndeciphered.clear();
    o.pdfAuthor = "changed";
    const std::string before = fileText();
    try {
        settings::saveOptions(ini_, "Default", o);
        ADD_FAILURE() << "saved into a locked keyring";
    } catch (const settings::SecretError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The options were not saved. The desktop keyring "
                                              "did not take the password (key ProtectionPW1",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(fileText(), before); // not even the options before the password
    EXPECT_THROW(delivery::saveFtpPassword(ini_, "new one"), settings::SecretError);
    expectNoSecretInFile();
    EXPECT_EQ(fileText().find(settings::EncryptPassword("new one")), std::string::npos);

    // The command line says so and ends.
    std::filesystem::create_directories(dir_.file("send"));
    dir_.write("send/000~~Ref.pd_", "%PDF-1.4\n");
    ini_.WriteString("FTP", "Host", "127.0.0.1");
    const auto r = cli("send");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("kept in the desktop keyring"), std::string::npos) << r.output;
}

TEST_F(KeyringTest, WithoutSecretServiceTheFileKeepsThemEnciphered) {
    // A bus, but no keyring on it.
    EXPECT_FALSE(store_.available());
    storeAll();
    EXPECT_EQ(ini_.ReadString("FTP", "Password", ""), settings::EncryptPassword(kFtp));
    EXPECT_EQ(ini_.ReadString("Default", "ProtectionPW2", ""), settings::EncryptPassword(kUser));
    EXPECT_EQ(std::filesystem::status(ini_.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    expectAllRead();

    // The command line, with a bus or with none at all, stores them so too, and does not wait.
    dir_.write("pw", "typed\n");
    for (const std::string& bus :
         {std::string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.file("no-bus") + " "}) {
        const auto r = test::run(bus + "timeout 20 " + std::string(QBX_BIN_DIR) +
                                 "/quillbox-cli set-mail-password --password-file " +
                                 test::quoted(dir_.file("pw")) + " --home " +
                                 test::quoted(dir_.path().string()));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("keyring"), std::string::npos) << r.output;
        EXPECT_EQ(ini_.ReadString("Mail", "Password", ""), settings::EncryptPassword("typed"));
    }

    // A password kept in a keyring that is not running now is an error, not an empty password.
    ini_.WriteString("FTP", "Password", settings::kKeyringMarker);
    const delivery::FtpSettings ftp = delivery::loadFtpSettings(ini_);
    EXPECT_EQ(ftp.password, "");
    EXPECT_NE(ftp.problem.find("no keyring (Secret Service) is running"), std::string::npos)
        << ftp.problem;
}

} // namespace
