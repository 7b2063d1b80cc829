#include "ui/delivery/TFrmFTP.h"
#include "ui/settings/TFrmOptions.h"
#include "ui/shell/DesktopIdentity.h"
#include "ui/shell/HandOverChannel.h"
#include "ui/shell/QtPrompts.h"
#include "ui/shell/TFrmMain.h"
#include "ui/viewer/TFrmView.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/common/Clock.h"
#include "quillbox/common/HandOver.h"
#include "quillbox/common/InstanceLock.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/settings/KeyringStore.h"

#include "qbx/Version.h"

#include <QApplication>

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Nothing escapes into the event loop: an unexpected error ends the current command and is
// shown in the standard error box, as every command's caller expects.
class QuillboxApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            showError(e.what());
        } catch (...) {
            showError("Unexpected error");
        }
        return false;
    }
    qbx::ui::QtPrompts prompts;

private:
    void showError(const char* text) {
        prompts.setParent(activeWindow());
        prompts.message(text, qbx::MsgIcon::Error, qbx::MsgButton::Ok);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Answered before QApplication, which needs a display: these print and end, nothing more.
    switch (qbx::helpOrVersion(std::vector<std::string>(argv + 1, argv + argc))) {
    case qbx::CommandLineRequest::Kind::Help:
        std::cout << qbx::commandLineHelp() << std::flush;
        return std::cout ? 0 : 1;
    case qbx::CommandLineRequest::Kind::Version:
        std::cout << "quillbox " << qbx::kVersion << std::endl;
        return std::cout ? 0 : 1;
    default:
        break;
    }
    QuillboxApplication app(argc, argv);
    // QApplication has taken its own options (-platform, -style ...) out of argv by now.
    const auto request = qbx::checkCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (request.kind == qbx::CommandLineRequest::Kind::Unknown) {
        std::cerr << "quillbox: unknown option " << request.unknown
                  << "\nTry 'quillbox --help' for more information." << std::endl;
        return 2;
    }
    qbx::ui::applyDesktopIdentity();

    // A second window over the same page files would renumber and delete the first one's pages.
    std::string folder;
    try {
        folder = qbx::programFolder();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        app.prompts.message(e.what(), qbx::MsgIcon::Error, qbx::MsgButton::Ok);
        return 1;
    }
    const qbx::InstanceLock lock(folder);
    if (lock.state() == qbx::InstanceLock::State::Busy) {
        // The open window takes this start's request (a scanner button, "scan now", "open",
        // "make") and this start ends; only when no window answers is the user told.
        std::error_code ec;
        const std::string here = std::filesystem::current_path(ec).string();
        const std::vector<std::string> args(argv + 1, argv + argc);
        const auto result = qbx::ui::handOverToWindow(folder, qbx::handOverArguments(args, here),
                                                      std::chrono::seconds(5));
        if (result == qbx::ui::HandOverResult::Accepted)
            return 0;
        if (result == qbx::ui::HandOverResult::Failed) {
            // The window has told its user why; whoever started this run learns it from here.
            std::cerr << "The open Quillbox window did not make "
                      << qbx::GetArgument(qbx::handOverArguments(args, here), "make") << "."
                      << std::endl;
            return 1;
        }
        if (result == qbx::ui::HandOverResult::Refused)
            std::cerr << "The open Quillbox window refused this start's arguments." << std::endl;
        const std::string text = qbx::alreadyRunningText(folder);
        std::cerr << text << std::endl;
        app.prompts.message(text, qbx::MsgIcon::Error, qbx::MsgButton::Ok);
        return 1;
    }

    // Passwords live in the desktop keyring when one runs. A minute is time enough to type the
    // keyring's own password when it asks for it; the window does not wait longer than that.
    qbx::settings::KeyringStore keyring(std::chrono::seconds(60));
    qbx::settings::setSecretStore(&keyring);

    qbx::ui::QtShell shell;
    qbx::SystemClock clock;
    qbx::ui::MainWindowServices services;
    for (int i = 1; i < argc; ++i)
        services.args.emplace_back(argv[i]);
    services.prompts = &app.prompts;
    services.shell = &shell;
    services.clock = &clock;

    qbx::ui::TFrmMain window(std::move(services));
    app.prompts.setParent(&window);
    // The windows that live for the whole run, in their order after the main window.
    qbx::ui::TFrmOptions options(window, app.prompts, shell, clock);
    window.attachOptions(&options);
    // The page viewer asks its questions over itself, not over the main window it covers.
    qbx::ui::QtPrompts viewerPrompts;
    qbx::ui::TFrmView viewer(window.store(), viewerPrompts);
    viewerPrompts.setParent(&viewer);
    qbx::ui::attachViewer(window, viewer);
    // Send mode's dialog; it also sends what an earlier run left queued.
    qbx::ui::TFrmFTP sendDialog(folder, app.prompts, clock, &window);
    qbx::ui::attachSendDialog(window, sendDialog);
    window.show();
    if (lock.state() == qbx::InstanceLock::State::Held)
        window.listenForHandOver();
    return app.exec();
}
