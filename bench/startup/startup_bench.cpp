// Times Quillbox's start-up on a working folder full of pages: from the creation of the main
// window to the end of its start-up work, when the gallery is complete. Prints the time, the
// number of pages and of widgets in the window, how many "loading page n..." texts the status line showed,
// how many times the settings file was read from disk, how many twins were missing and when
// the background had made them, the peak resident memory, and which of the modules (text
// recognition, import, delivery) were loaded when the gallery was complete.
//
// usage: startup_bench FOLDER      (FOLDER holds img*.jpg; it becomes the program folder)
#include "PeakMemory.h"
#include "support/Child.h"
#include "ui/shell/QtPrompts.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/common/Clock.h"
#include "quillbox/delivery/DeliveryModule.h"
#include "quillbox/ocr/OcrModule.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/ImportModule.h"
#include "quillbox/settings/SettingsFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>

using qbx::test::child;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: startup_bench FOLDER\n");
        return 2;
    }
    qputenv("QUILLBOX_HOME", argv[1]);
    QApplication app(argc, argv);
    const std::string folder = std::string(argv[1]) + "/";
    // No tip dialog to wait for; a settings file that already says so is left untouched.
    const std::string ini = folder + "quillbox.ini";
    if (qbx::settings::SettingsFile(ini).ReadBool("Default", "ShowTips", true))
        qbx::settings::SettingsFile(ini).WriteBool("Default", "ShowTips", false);

    qbx::ui::QtPrompts prompts;
    qbx::ui::QtShell shell;
    qbx::SystemClock clock;
    qbx::ui::MainWindowServices services;
    services.prompts = &prompts;
    services.shell = &shell;
    services.clock = &clock;

    QElapsedTimer timer;
    timer.start();
    qbx::ui::TFrmMain window(std::move(services));
    window.show();
    int loadingTexts = 0;
    QString last;
    // Count the progress texts as the window shows them.
    QObject probe;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &probe, [&] {
        const QString t = child<QLabel>(window, "StatusText").text();
        if (t != last && t.startsWith("loading page "))
            ++loadingTexts;
        last = t;
    });
    poll.start(0);
    window.runStartTimer();
    const qint64 ms = timer.elapsed();
    poll.stop();
    std::string modules;
    for (const qbx::ModuleSpec* m : {&qbx::ocr::ocrModule(), &qbx::pdfimport::importModule(),
                                     &qbx::delivery::deliveryModule()})
        if (qbx::moduleLoaded(*m))
            modules += std::string(modules.empty() ? "" : ",") + m->file;
    // Twins missing when the gallery was complete are made in the background afterwards: how
    // many there were, and when the last one was in place.
    const int twinsToMake = window.store().twinProgress().total;
    while (window.store().twinProgress().busy)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 twinsMs = timer.elapsed();
    std::printf("startup_ms=%lld pages=%d widgets=%d progress_texts_seen=%d settings_reads=%zu "
                "twins_made=%d twins_done_ms=%lld peak_mb=%.0f modules_at_gallery=%s\n",
                static_cast<long long>(ms), window.store().count(),
                int(window.findChildren<QWidget*>().size()), loadingTexts,
                qbx::settings::SettingsFile::readsFromDisk(ini), twinsToMake,
                static_cast<long long>(twinsMs), peakResidentMegabytes(),
                modules.empty() ? "none" : modules.c_str());
    return 0;
}
