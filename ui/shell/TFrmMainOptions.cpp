// What the options dialog changes in the main window: the visibility list, the protection item
// and the PDF menu's default item.
#include "TFrmMain.h"

#include "ui/settings/MainWindowOptions.h"
#include "ui/settings/ShortcutCode.h"

#include "quillbox/common/Arguments.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <filesystem>

namespace qbx::ui {

namespace {

// A menu item by object name: a plain action, or the action of a submenu.
QAction* findItem(const TFrmMain& main, const char* name) {
    if (auto* a = main.findChild<QAction*>(name))
        return a;
    if (auto* m = main.findChild<QMenu*>(name))
        return m->menuAction();
    return nullptr;
}

void setItemVisible(const TFrmMain& main, const char* name, bool visible) {
    if (QAction* a = findItem(main, name))
        a->setVisible(visible);
}

// A "make" PDF named on the command line turns Make PDF into a plain OK button without the
// drop-down; the options must not bring the drop-down back for that run.
bool makeRun(const TFrmMain& main) {
    const std::string make = main.GetArgument("make");
    return lowerAscii(std::filesystem::path(make).extension().string()) == ".pdf";
}

} // namespace

void TFrmMain::applyVisibility(const settings::Options& o) {
    TFrmMain& main = *this;
    if (main.mode() != RunMode::Standard)
        return;
    setItemVisible(main, "Recentfiles1", o.menuEntryVisible(0));
    setItemVisible(main, "AddPictures1", o.menuEntryVisible(0)); // pages come in, as by import
    setItemVisible(main, "Browse1", o.menuEntryVisible(2));
    main.showRecentSubmenus(o);
    if (main.Edit1)
        main.Edit1->menuAction()->setVisible(o.menuEntryVisible(4));
    const bool options = o.menuEntryVisible(ToolsOptionsEntry);
    if (main.Options1)
        main.Options1->setVisible(options);
    if (main.Tools1)
        main.Tools1->menuAction()->setVisible(options);
    setItemVisible(main, "SelectScanner1", false);

    // The resolution, colour and feeder labels belong to quickscan mode only.
    const bool bar = o.menuEntryVisible(6);
    const bool quickscan = main.LblQuickscan && main.LblQuickscan->text().contains("Quickscan");
    if (main.LblQuickscan)
        main.LblQuickscan->setVisible(bar);
    for (QLabel* l : {main.LblResolution, main.LblColor, main.LblADF})
        if (l)
            l->setVisible(bar && quickscan);
    if (main.PanelScannerOptions)
        main.PanelScannerOptions->setVisible(true);
    if (main.LblDoubleFeed)
        main.showDoubleFeedLabel(o.doubleFeedDetection);

    if (main.Help1)
        main.Help1->menuAction()->setVisible(o.menuEntryVisible(7));
    if (main.BtnPDF2)
        main.BtnPDF2->setVisible(o.menuEntryVisible(9) && !makeRun(main));

    if (QAction* t = findItem(main, "tshortcut1"))
        t->setShortcut(sequenceFromShortcutCode(o.menuEnableFlags2));
}

void TFrmMain::setProtectionItem(bool on) {
    if (!Encrypt1)
        return;
    Encrypt1->setChecked(on);
    Encrypt1->setText(on ? "Protection is ON" : "Protection is off");
}

std::optional<bool> TFrmMain::protectionItemChecked() const {
    if (!Encrypt1)
        return std::nullopt;
    return Encrypt1->isChecked();
}

void TFrmMain::setPdfDefaultItem(int pdfDefaultIndex) {
    if (!PDFMenu)
        return;
    PDFMenu->setDefaultAction(pdfDefaultIndex == 0   ? PDFColor
                              : pdfDefaultIndex == 1 ? PDFBW
                                                     : nullptr);
}

} // namespace qbx::ui
