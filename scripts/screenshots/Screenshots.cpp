// Draws the main window and every tab of the options dialog into PNG files, on a scratch
// program folder so no real settings are touched. Run through take.sh under Xvfb.
#include "ui/settings/TFrmOptions.h"
#include "ui/shell/TFrmMain.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/common/Clock.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace qbx;
using namespace qbx::ui;

namespace {

// Answers nothing: no dialog may block the capture.
class SilentPrompts : public Prompts {
public:
    MsgButton message(std::string_view, MsgIcon, MsgButton, std::string_view) override {
        return MsgButton::None;
    }
    std::optional<std::string> input(std::string_view, std::string_view,
                                     std::string_view) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> choosePrinter() override { return std::nullopt; }
};

class NoShell : public Shell {
public:
    bool openFile(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
    bool openUrl(const std::string&) override { return false; }
    bool composeMail(const MailDraft&) override { return false; }
};

void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(QWidget* w, const QString& path) {
    settle();
    const bool ok = w->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Hook for the gallery: put five pages into the main window here before it is drawn.
void populateMainWindow(TFrmMain& main, const QString& programFolder) {
    (void)main;
    (void)programFolder;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    QTemporaryDir home;
    qputenv("QUILLBOX_HOME", home.path().toUtf8());
    QDir(home.path()).mkpath("PDFs");

    SilentPrompts prompts;
    NoShell shell;
    FixedClock clock;
    clock.time = {2006, 3, 15, 10, 0, 0, 0, 3};
    clock.user = "Alex";

    MainWindowServices services;
    services.prompts = &prompts;
    services.shell = &shell;
    services.clock = &clock;
    services.execTips = [](TipDialog&) {};
    TFrmMain main(std::move(services));
    main.StartTimer->stop();
    main.runStartTimer();
    auto* options = new TFrmOptions(main, prompts, shell, clock);

    bool ok = true;
    populateMainWindow(main, home.path());
    main.show();
    ok &= save(&main, out + "/main-window.png");

    // Automatic naming on, so the PDF tab shows its next-file line as well.
    options->RbtAutoSave->click();
    const char* names[] = {"scanning", "pdf", "pdf-protection", "general", "events"};
    for (int tab = 0; tab < 5; ++tab) {
        options->prepareToShow(tab);
        options->show();
        ok &= save(options, QString("%1/options-%2-%3.png").arg(out).arg(tab + 1).arg(names[tab]));
    }
    options->hide();
    return ok ? 0 : 1;
}
