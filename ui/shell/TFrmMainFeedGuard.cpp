// The main window: the checks of scanned pages (repeats and double feeds marked on tiles, pages
// turned upright and their skew kept when the options ask for it), and "Turn pages upright".
#include "TFrmMain.h"

#include "quillbox/pages/PageStore.h"
#include "quillbox/pages/PageUpright.h"
#include "quillbox/scanning/TScanner.h"

#include <QLabel>
#include <QMenu>

namespace qbx::ui {

void TFrmMain::checkScannedPage(int deliveredHeight, int yDpi, bool showUI) {
    auto& pages = store();
    const int last = pages.count() - 1;
    if (last < 0)
        return;
    // A two-sided quickscan (the dialog's choices are unknown here) is compared on the same
    // side only.
    const auto& scanner = scanning::TheScanner();
    std::vector<std::string> earlier;
    for (const int i :
         pages::feedCheckEarlier(last, scanner.UseFeeder && scanner.Duplex && !showUI))
        earlier.push_back(pages.page(i).fileName);
    // Pages loaded without a twin may still be waiting for theirs.
    std::vector<std::string> twinned = earlier;
    twinned.push_back(pages.page(last).fileName);
    pages.ensureTwins(twinned);
    // Upright first, so that a repeat is looked for between pages the same way up. Neither
    // check stops the run: a page that cannot be turned or measured stays as it came.
    // Turning a page enables the commands when it is done; in the middle of a scan they stay off.
    const bool commandsOn = File1->isEnabled();
    try {
        if (options().autoRotate)
            pages::turnPagesUpright(pages, {last});
        if (options().deskew)
            pages::keepPageSkew(pages, last);
    } catch (const std::exception& e) {
        ShowStatus(QString::fromStdString("Page " + std::to_string(last + 1) + ": " + e.what()),
                   false);
    }
    if (!commandsOn)
        EnableStuff(false);
    // Only feeder pages of a quickscan are measured: a flatbed delivers its whole glass, and
    // the source's dialog (Preview, the other scan ways) lets the user draw any area. A page is
    // measured against the paper the scanner took as its area, else against Legal.
    const double paper =
        scanner.UseFeeder && !showUI
            ? pages::feedCheckInches(scanner.PaperAreaSet() ? scanner.PaperHeight : 0.0)
            : 0.0;
    const pages::PageMark mark =
        feedGuard_.check(pages.page(last).fileName, earlier, deliveredHeight, yDpi, paper);
    if (mark.empty())
        return;
    std::string text = "Page " + std::to_string(last + 1) + ": ";
    try {
        pages.setMark(last, mark);
        text += pages.markText(last);
    } catch (const std::exception& e) {
        // No message box in the middle of a feeder run: the mark shows for this run, and the
        // status line says it could not be kept.
        text += pages.markText(last) + " (not kept: " + e.what() + ")";
    }
    markStatus_ = QString::fromStdString(text);
    ShowStatus(markStatus_, false);
}

void TFrmMain::turnUprightCommand() {
    auto& pages = store();
    std::vector<int> ticked;
    for (int i = 0; i < pages.count(); ++i)
        if (pages.page(i).selected)
            ticked.push_back(i);
    const pages::UprightResult r =
        pages::turnPagesUpright(pages, ticked, [this](int done, int total) {
            ShowStatus(QString("Checking page %1/%2").arg(done + 1).arg(total), false);
        });
    QString text = r.turned == 1 ? QString("1 page turned upright")
                                 : QString("%1 pages turned upright").arg(r.turned);
    if (!r.unreadable.empty())
        text += QString(", %1 could not be read").arg(r.unreadable.size());
    ShowStatus(text, true);
}

void TFrmMain::dropMarkStatus() {
    if (!markStatus_.isEmpty() && StatusText->text() == markStatus_)
        ShowStatus("", false);
    markStatus_.clear();
}

} // namespace qbx::ui
