// The commands of the menus: one function each, reached from its menu item (by object name),
// button or menu through the command table that buildCommandTable fills.
#include "TFrmMain.h"

#include "TFrmAbout.h"
#include "ui/settings/TFrmOptions.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/PictureImport.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;

namespace qbx::ui {

// Null mime data gives false, and an image on the clipboard gives true at once. Otherwise only
// local file URLs are looked at, and the first one that opens as a PDF or is a picture is enough.
// Other entries in the list do not matter.
bool clipboardHasPages() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    // Told by content, as a drop is.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const std::string file = url.toLocalFile().toStdString();
        if (pdfimport::opensAsPdf(file) ||
            pdfimport::fileKind(file) == pdfimport::FileKind::Picture)
            return true;
    }
    return false;
}

// Every named action without a submenu of its own, except Exit2, is routed to Menu. An item with
// no entry in the table still reaches Menu, which then only re-enables the commands.
void TFrmMain::connectCommands() {
    buildCommandTable();
    for (QAction* a : findChildren<QAction*>()) {
        if (a->objectName().isEmpty() || a->menu() || a == Exit2)
            continue;
        connect(a, &QAction::triggered, this, [this, a] { Menu(a); });
    }
    // The Clear button and the opening of Edit1 and PDFMenu go through Menu too, so each ends with
    // EnableStuff(true) like a menu item.
    connect(BtnClear, &QPushButton::clicked, this, [this] { Menu(BtnClear); });
    connect(Edit1, &QMenu::aboutToShow, this, [this] { Menu(Edit1); });
    connect(PDFMenu, &QMenu::aboutToShow, this, [this] { Menu(PDFMenu); });
}

// One entry per command: the menu item (by its object name), the Clear button or the menu whose
// opening refreshes it, and the function that does the work.
void TFrmMain::buildCommandTable() {
    // A name whose action is not found gets no entry. It is skipped without any message.
    // Registering the same action again replaces its earlier command.
    auto on = [this](const char* name, std::function<void()> command) {
        if (QAction* a = action(name))
            commands_[a] = std::move(command);
    };
    on("Viewpage1", [this] { viewPageCommand(); });
    on("Browse1", [this] {
        const std::string folder = outPath();
        // When openFolder reports failure, the user gets an error box naming the folder.
        if (!services_.shell->openFolder(folder))
            services_.prompts->message("The folder " + folder + " could not be opened: xdg-open "
                                       "could not be started.",
                                       MsgIcon::Error, MsgButton::Ok);
    });
    on("About1", [this] { FrmAbout->exec(); });
    on("Encrypt1", [this] { protectionCommand(); });
    on("Exit1", [this] { close(); });
    on("Contents1", [this] {
        const std::string page = helpTopicUrl("overview.htm");
        if (!services_.shell->openUrl(page))
            services_.prompts->message("The help page " + page + " could not be opened: xdg-open "
                                       "could not be started.",
                                       MsgIcon::Error, MsgButton::Ok);
    });
    on("Options1", [this] { optionsCommand(TFrmOptions::Scanning); });
    on("OShortcut1", [this] { optionsCommand(TFrmOptions::Scanning); });
    on("PDFOptions", [this] { optionsCommand(TFrmOptions::PDF); });
    on("UShortcut1", [this] { userInterfaceShortcut(); });
    on("ZShortcut1", [this] { showSecondPdfButton(); });
    on("tshortcut1", [this] { showToolsMenu(); });
    on("Deletepage1", [this] { deletePageCommand(); });
    // The angle is read from the item's data each time it is triggered, not when the table is
    // built.
    for (const char* name : {"Rotate90", "Rotate180", "Rotate270"})
        on(name, [this, name] { rotateCommand(action(name)->data().toInt()); });
    on("Upright1", [this] { turnUprightCommand(); });
    on("SelectAll1", [this] { tickAllPages(true); });
    on("SelectNone1", [this] { tickAllPages(false); });
    // Only the titles are emptied here; the pages themselves stay.
    on("Deleteall1", [this] { clearTitles(); });
    on("SetPagex1", [this] { defaultTitles(); });
    // The import commands add their own entries to the same table.
    setUpImportCommands();
    commands_[BtnClear] = [this] { deleteAllPagesCommand(true); };
    // Paste1 is looked up by object name each time Edit1 opens. Its enabled state follows what the
    // clipboard holds at that moment.
    commands_[Edit1] = [this] { findChild<QAction*>("Paste1")->setEnabled(clipboardHasPages()); };
    commands_[PDFMenu] = [this] { pdfMenuSizes(); };
}

// A source with no entry runs nothing, but the commands are still re-enabled and the page-count
// label refreshed.
void TFrmMain::Menu(QObject* source) {
    if (const auto command = commands_.find(source); command != commands_.end())
        command->second();
    EnableStuff(true);
}

void TFrmMain::viewPageCommand() {
    const int current = currentPage();
    // The range check rejects -1 (no current page) and an index past the last page. The viewer
    // gets a 1-based number: index 2 opens page 3.
    if (current >= 0 && current < store_->count() && ShowPic)
        ShowPic(store_->page(current).fileName, current + 1);
}

void TFrmMain::protectionCommand() {
    // The caption is updated first. Then the item's checked state is written under
    // ProtectionEnabled in the run's profile.
    setEncryptCaption();
    settings::SettingsFile(settingsPath_)
        .WriteBool(profile_, settings::keys::ProtectionEnabled, Encrypt1->isChecked());
}

void TFrmMain::optionsCommand(int tab) {
    // Before the options dialog is attached, the command does nothing.
    if (FrmOptions)
        FrmOptions->showOnTab(tab);
}

void TFrmMain::userInterfaceShortcut() {
    // The item's data changes only when the message is answered with Ok.
    if (services_.prompts->message("User interface enabled for next scan.", MsgIcon::Information,
                                   MsgButton::Ok) == MsgButton::Ok)
        action("UShortcut1")->setData(99);
}

void TFrmMain::showSecondPdfButton() {
    BtnPDF2->show();
    // The panel is laid out again so the newly shown button gets a place.
    layoutPanel();
}

void TFrmMain::showToolsMenu() {
    Tools1->menuAction()->setVisible(true);
    Options1->setVisible(true);
}

void TFrmMain::deletePageCommand() {
    deletePage(currentPage());
}

void TFrmMain::tickAllPages(bool tick) {
    // The count label is not touched here. Menu's EnableStuff(true) refreshes it afterwards.
    for (int i = 0; i < store_->count(); ++i)
        store_->setSelected(i, tick);
}

void TFrmMain::clearTitles() {
    setAllTitles([](int) { return std::string(); });
}

void TFrmMain::defaultTitles() {
    setAllTitles([](int position) { return pages::PageStore::defaultTitle(position); });
}

void TFrmMain::setAllTitles(const std::function<std::string(int position)>& title) {
    // `title` receives the 0-based index of each page. The titles are saved once, after all of
    // them are set, rather than once per page.
    for (int i = 0; i < store_->count(); ++i)
        store_->setTitle(i, title(i));
    store_->SaveTitles();
}

std::string helpTopicUrl(const std::string& topic) {
    return "file://" + dataFolder() + "help/" + topic;
}

} // namespace qbx::ui
