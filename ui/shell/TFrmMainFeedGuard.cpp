// The main window: the feed check of scanned pages (repeats and double feeds marked on tiles).
#include "TFrmMain.h"

#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/TScanner.h"

#include <QLabel>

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

void TFrmMain::dropMarkStatus() {
    if (!markStatus_.isEmpty() && StatusText->text() == markStatus_)
        ShowStatus("", false);
    markStatus_.clear();
}

} // namespace qbx::ui
