// quillbox-cli send / set-ftp-password / set-mail-password: send mode's queue from the command
// line, so a queue can be flushed from a timer or a script on a machine without a display, and
// the passwords of the FTP and mail servers, kept in the desktop keyring when one runs and
// enciphered in the settings file when none does.
#include "Command.h"
#include "Passwords.h"
#include "Temporaries.h"

#include "quillbox/common/Error.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/delivery/FtpQueue.h"
#include "quillbox/delivery/FtpUploader.h"
#include "quillbox/delivery/MailSender.h"
#include "quillbox/settings/KeyringStore.h"
#include "quillbox/settings/SettingsContext.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

namespace qbx::cli {
namespace {

// The program folder and the settings file Quillbox itself would use there: "scan11.dll" when
// that marker is present (send mode keeps its settings in it), else "quillbox.ini".
struct Home {
    std::string folder;
    std::string settings;
};

Home home(const std::string& given) {
    Home h;
    h.folder = given.empty() ? programFolder() : withTrailingSlash(given);
    const bool sendMode = std::filesystem::exists(h.folder + settings::SendModeSettingsFileName);
    h.settings = settings::settingsFilePath(h.folder, sendMode);
    return h;
}

// Takes "--home DIR" out of the arguments; the rest stays.
std::string takeHome(std::vector<std::string>& args) {
    std::string dir;
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--home") {
            if (i + 1 >= args.size())
                throw UsageError{"--home needs a folder"};
            dir = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else if (args[i].rfind("--", 0) == 0 && args[i] != "--verbose") {
            throw UsageError{"unknown option '" + args[i] + "'"};
        } else {
            ++i;
        }
    }
    return dir;
}

// The desktop keyring for as long as a command runs. A command run from a timer, with nobody
// to type the keyring's password, gives up after half a minute instead of hanging.
class Keyring {
public:
    Keyring() { settings::setSecretStore(&store_); }
    ~Keyring() { settings::setSecretStore(nullptr); }
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

private:
    settings::KeyringStore store_{std::chrono::seconds(30)};
};

class Reporter : public delivery::FtpObserver {
public:
    explicit Reporter(bool verbose) : verbose_(verbose) {}
    void logLine(const std::string& line) override {
        if (verbose_)
            std::cerr << line << "\n";
    }
    void fileSent(const std::string& name) override { std::cout << "sent " << name << "\n"; }

private:
    bool verbose_;
};

int runSend(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    const Home h = home(takeHome(args));
    bool verbose = false;
    for (const auto& a : args) {
        if (a == "--verbose")
            verbose = true;
        else
            throw UsageError{"unexpected argument '" + a + "'"};
    }
    const settings::SettingsFile file(h.settings);
    const std::string queue = delivery::queueFolder(h.folder);
    const delivery::QueueContents waiting = delivery::listQueue(queue);
    if (waiting.empty()) {
        std::cout << "nothing queued in " << queue << "\n";
        return kOk;
    }
    Reporter reporter(verbose);
    const std::atomic<bool> cancel{false};
    delivery::FtpSettings ftp;
    {
        const Keyring keyring;
        ftp = delivery::loadFtpSettings(file);
    }
    const delivery::FtpResult r = delivery::sendQueue(ftp, queue, reporter, cancel);
    if (r.status != delivery::FtpResult::Status::Sent) {
        // Files the server has but the queue could not let go of are not waiting: the message
        // says what became of them.
        const auto waitingStill = [&](const std::string& n) {
            return std::find(r.notRemoved.begin(), r.notRemoved.end(), n) == r.notRemoved.end();
        };
        const delivery::QueueContents left = delivery::listQueue(queue);
        for (const auto* names : {&left.comments, &left.documents})
            for (const auto& n : *names)
                if (waitingStill(n))
                    std::cout << "queued " << n << "\n";
        throw std::runtime_error(r.message);
    }
    return kOk;
}

// Stores a server's password: `save` enciphers it into its section; `what` names it. An empty
// password is refused (an empty line is more likely a slip than a wish to erase the stored
// one); --clear erases it.
int storePassword(const std::vector<std::string>& given, const char* what,
                  void (*save)(settings::SettingsFile&, const std::string&)) {
    std::vector<std::string> args; // --home and its folder, for takeHome
    std::optional<std::string> password;
    bool clear = false;
    const std::string prompt = std::string(what) + " password";
    auto take = [&](std::string p) {
        if (password)
            throw UsageError{"one password only"};
        password = std::move(p);
    };
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& a = given[i];
        if (a == "--home") {
            args.push_back(a);
            if (i + 1 < given.size())
                args.push_back(given[++i]);
        } else if (a == "--clear") {
            clear = true;
        } else if (a == "--password" || a == "--password-file") {
            if (i + 1 >= given.size())
                throw UsageError{a + " needs a value"};
            const std::string& v = given[++i];
            take(a == "--password" ? passwordFromArgument(v, prompt) : passwordFromFile(v));
        } else if (a.size() > 1 && a[0] == '-') {
            // Not echoed: it may be the password itself.
            throw UsageError{"unknown option (not shown, as it may be a password; a password "
                             "that starts with \"-\" goes in through --password-file or "
                             "standard input)"};
        } else {
            take(passwordFromArgument(a, prompt)); // "-": standard input
        }
    }
    const Home h = home(takeHome(args));
    if (clear && password)
        throw UsageError{"--clear takes no password"};
    if (!clear && !password)
        throw UsageError{"the password is missing"};
    if (password && password->empty())
        throw Error(std::string("The password is empty: nothing was stored, the stored ") + what +
                    " password is kept (--clear erases it).");
    writesInto(h.folder);
    settings::SettingsFile file(h.settings);
    const Keyring keyring;
    save(file, clear ? std::string() : *password);
    const bool inKeyring =
        !clear && file.ReadString(what, "Password", "") == settings::kKeyringMarker;
    std::cout << what << " password " << (clear ? "erased in " : "stored in ")
              << (inKeyring ? "the desktop keyring, marked in " : "") << h.settings << "\n";
    return kOk;
}

int runSetFtpPassword(const std::vector<std::string>& given) {
    return storePassword(given, "FTP", delivery::saveFtpPassword);
}

int runSetMailPassword(const std::vector<std::string>& given) {
    return storePassword(given, "Mail", delivery::saveMailPassword);
}

const Registration send{{"send", "send [--home DIR] [--verbose]",
                         "send the queued documents of send mode to the FTP server once "
                         "(--verbose: the FTP dialogue on stderr, password masked)",
                         runSend}};
const Registration setFtpPassword{
    {"set-ftp-password", "set-ftp-password [--home DIR] PASSWORD|- | --password-file F | --clear",
     "store the FTP password in the desktop keyring, or enciphered in section [FTP] when no "
     "keyring runs (\"-\": read it from stdin; an empty password is refused, --clear erases "
     "the stored one)",
     runSetFtpPassword}};
const Registration setMailPassword{
    {"set-mail-password", "set-mail-password [--home DIR] PASSWORD|- | --password-file F | --clear",
     "store the mail server's password in the desktop keyring, or enciphered in section [Mail] "
     "when no keyring runs (\"-\": read it from stdin; an empty password is refused, --clear "
     "erases the stored one)",
     runSetMailPassword}};

} // namespace
} // namespace qbx::cli
