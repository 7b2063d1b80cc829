// The main window: the feed check of scanned pages (repeats and double feeds marked on tiles).
#include "TFrmMain.h"

#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/TScanner.h"

namespace qbx::ui {

void TFrmMain::checkScannedPage(int deliveredHeight, int yDpi, bool showUI) {
    auto& pages = store();
    const int last = pages.count() - 1;
    if (last < 0)
        return;
    // Our scans have no two-sided mode: the page two back, which is the same side of a duplex
    // sheet, is always looked at too.
    std::vector<std::string> earlier;
    for (int i = last - 1; i >= 0 && i >= last - 2; --i)
        earlier.push_back(pages.page(i).fileName);
    // Pages loaded without a twin may still be waiting for theirs.
    std::vector<std::string> twinned = earlier;
    twinned.push_back(pages.page(last).fileName);
    pages.ensureTwins(twinned);
    const auto& o = options();
    // A flatbed delivers its whole glass, whatever the paper: only feeder pages are measured.
    const double paper =
        scanning::TheScanner().UseFeeder
            ? pages::feedPaperInches(!showUI, o.quickScanCrop, o.quickScanHeight, o.isLetter())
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
    ShowStatus(QString::fromStdString(text), false);
}

} // namespace qbx::ui
