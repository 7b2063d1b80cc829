// Draws the main window and every tab of the options dialog into PNG files, on a scratch
// program folder so no real settings are touched. Run through take.sh under Xvfb.
#include "ui/settings/TFrmOptions.h"
#include "ui/pages/TGalleryPic.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/pages/PageStore.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/common/Clock.h"

#include "support/Child.h"
#include "support/SilentDesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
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
using qbx::test::child;

namespace {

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

// Five pages in the gallery: drawn letter-size pages written as page files and added.
void populateMainWindow(TFrmMain& main, const QString& programFolder) {
    const QColor inks[] = {Qt::darkBlue, Qt::darkRed, Qt::darkGreen, Qt::black, Qt::darkMagenta};
    for (int i = 0; i < 5; ++i) {
        QImage page(425, 550, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        p.setPen(inks[i]);
        QFont f = p.font();
        f.setPixelSize(40);
        p.setFont(f);
        p.drawText(QRect(0, 30, 425, 60), Qt::AlignCenter, QString("Page %1").arg(i + 1));
        for (int line = 0; line < 14; ++line)
            p.fillRect(40, 120 + line * 28, 250 + (line * 37 + i * 53) % 100, 10, inks[i]);
        p.end();
        page.setDotsPerMeterX(1969);
        page.setDotsPerMeterY(1969);
        const QString file = QString("%1/img%2.jpg").arg(programFolder).arg(i + 1, 4, 10, QChar('0'));
        page.save(file, "JPG", 85);
        main.store().AddPage(file.toStdString());
    }
    main.store().setTitle(0, "Invoice 2006-117");
    main.store().SaveTitle(0);
    main.tileChanged(0);
    main.tileAt(3)->CHBSelect->click();
    main.resize(560, 300);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    QTemporaryDir home;
    qputenv("QUILLBOX_HOME", home.path().toUtf8());
    QDir(home.path()).mkpath("PDFs");

    // No dialog may block the capture.
    test::SilentPrompts prompts;
    test::SilentShell shell(false);
    FixedClock clock;
    clock.time = {2006, 3, 15, 10, 0, 0, 0, 3};
    clock.user = "Alex";

    MainWindowServices services;
    services.prompts = &prompts;
    services.shell = &shell;
    services.clock = &clock;
    services.execTips = [](TipDialog&) {};
    TFrmMain main(std::move(services));
    child<QTimer>(main, "StartTimer").stop();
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
