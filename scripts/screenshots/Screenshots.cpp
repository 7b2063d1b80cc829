// Draws the main window and every tab of the options dialog into PNG files, on a scratch
// program folder so no real settings are touched. Run through take.sh under Xvfb.
#include "ui/settings/TFrmOptions.h"
#include "ui/shell/TFrmMain.h"
#include "ui/viewer/ImageScrollBox.h"
#include "ui/viewer/TFrmView.h"

#include "quillbox/imaging/PageImage.h"

#include "quillbox/pages/PageStore.h"
#include "ui/shell/TipDialog.h"

#include "quillbox/common/Clock.h"

#include "support/Child.h"
#include "support/SilentDesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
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
        const QString file =
            QString("%1/img%2.jpg").arg(programFolder).arg(i + 1, 4, 10, QChar('0'));
        page.save(file, "JPG", 85);
        main.store().AddPage(file.toStdString());
    }
    main.store().setTitle(0, "Invoice 2006-117");
    main.store().SaveTitle(0);
    main.store().setSelected(3, false);
    // Feed check marks, so their look on a tile is seen too.
    main.store().setMark(1, {false, main.store().page(0).fileName});
    main.store().setMark(2, {true, ""});
    main.resize(560, 300);
}

// A 200-dpi Letter page with its black-and-white twin, added as the last page.
void addLetterPage(TFrmMain& main, const QString& programFolder) {
    QImage page(1700, 2200, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont f = p.font();
    f.setPixelSize(90);
    p.setFont(f);
    p.setPen(Qt::darkBlue);
    p.drawText(QRect(0, 150, 1700, 150), Qt::AlignCenter, "Quarterly report");
    f.setPixelSize(36);
    p.setFont(f);
    p.setPen(Qt::black);
    for (int line = 0; line < 40; ++line)
        p.drawText(200, 420 + line * 48,
                   QString("Line %1: the quick brown fox jumps over the lazy dog.").arg(line + 1));
    p.fillRect(1000, 1400, 500, 500, QColor(200, 60, 40));
    p.end();
    page.setDotsPerMeterX(7874); // 200 dpi
    page.setDotsPerMeterY(7874);
    const QString file = programFolder + "/img0006.jpg";
    page.save(file, "JPG", 85);
    imaging::ConvertImageFile(file.toStdString(), pages::withExtension(file.toStdString(), ".tif"));
    main.store().AddPage(file.toStdString());
}

// The page viewer at "Fit to page", then at 200 % in the mono file with a rubber band.
bool viewerShots(TFrmMain& main, Prompts& prompts, const QString& out) {
    TFrmView view(main.store(), prompts);
    bool ok = true;
    view.runWindow = [&](TFrmView& v) {
        v.show();
        ok &= save(&v, out + "/viewer-fit-to-page.png");
        auto& zoom = child<QComboBox>(v, "CBXZoom");
        zoom.setCurrentIndex(2); // 100%
        emit zoom.activated(2);
        for (int i = 0; i < 4; ++i)
            child<QPushButton>(v, "BtnPlus").click();
        child<QAbstractButton>(v, "RBTMono").click();
        child<QAbstractButton>(v, "BtnSelect").click();
        auto& box = child<ImageScrollBox>(v, "Image1a");
        box.setHorzPosition(250);
        box.setVertPosition(150);
        QWidget* area = box.viewport();
        const QPoint from(120, 110), to(520, 330);
        QMouseEvent press(QEvent::MouseButtonPress, from, area->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, to, area->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        for (QMouseEvent* e : {&press, &move, &release})
            QApplication::sendEvent(area, e);
        ok &= save(&v, out + "/viewer-200-percent-mono.png");
        v.close();
    };
    view.ShowPic(main.store().page(5).fileName, 6);
    return ok;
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
    // The picture the AppStream description shows (desktop/screenshots): the same gallery in a
    // window of a desktop's usual proportions.
    main.resize(1024, 640);
    ok &= save(&main, out + "/appstream-main-window.png");
    main.resize(560, 300);

    // Automatic naming on, so the PDF tab shows its next-file line as well.
    options->RbtAutoSave->click();
    const char* names[] = {"scanning", "pdf", "pdf-protection", "general", "events"};
    for (int tab = 0; tab < 5; ++tab) {
        options->prepareToShow(tab);
        options->show();
        ok &= save(options, QString("%1/options-%2-%3.png").arg(out).arg(tab + 1).arg(names[tab]));
    }
    options->hide();

    addLetterPage(main, home.path());
    ok &= viewerShots(main, prompts, out);
    return ok ? 0 : 1;
}
