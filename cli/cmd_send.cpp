// quillbox-cli send / set-ftp-password / set-mail-password: send mode's queue from the command
// line, so a queue can be flushed from a timer or a script on a machine without a display, and
// the passwords of the FTP and mail servers, which the settings file holds enciphered.
#include "Command.h"

#include "quillbox/common/ProgramFolder.h"
#include "quillbox/delivery/FtpQueue.h"
#include "quillbox/delivery/FtpUploader.h"
#include "quillbox/delivery/MailSender.h"
#include "quillbox/settings/SettingsContext.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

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
    const delivery::FtpResult r =
        delivery::sendQueue(delivery::loadFtpSettings(file), queue, reporter, cancel);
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

// Stores a server's password: `save` enciphers it into its section; `what` names it.
int storePassword(const std::vector<std::string>& given, const char* what,
                  void (*save)(settings::SettingsFile&, const std::string&)) {
    std::vector<std::string> args = given;
    const Home h = home(takeHome(args));
    if (args.size() != 1)
        throw UsageError{args.empty() ? "the password is missing" : "one password only"};
    std::string password = args[0];
    // "-": the password comes from standard input, out of sight of the process list.
    if (password == "-" && !std::getline(std::cin, password))
        throw UsageError{"no password on standard input"};
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    settings::SettingsFile file(h.settings);
    save(file, password);
    std::cout << what << " password stored in " << h.settings << "\n";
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
    {"set-ftp-password", "set-ftp-password [--home DIR] PASSWORD|-",
     "store the FTP password enciphered in section [FTP] (\"-\": read it from stdin)",
     runSetFtpPassword}};
const Registration setMailPassword{
    {"set-mail-password", "set-mail-password [--home DIR] PASSWORD|-",
     "store the mail server's password enciphered in section [Mail] (\"-\": read it from stdin)",
     runSetMailPassword}};

} // namespace
} // namespace qbx::cli
