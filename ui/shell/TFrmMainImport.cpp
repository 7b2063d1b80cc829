// The main window's ways in for pages other than scanning: PDF import (Browse, the recent
// files, the "open" argument), pictures (Add pictures...), paste and drop.
#include "TFrmMain.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/delivery/RecentFiles.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/PdfImport.h"
#include "quillbox/pdfimport/PictureImport.h"
#include "quillbox/pdfimport/QtImage.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;

namespace qbx::ui {

namespace {

constexpr int kPastedQuality = 80;

const char* const kAppendOrReplace =
    "You are currently working with some pages. Do you want to delete them first?\n"
    "If you don't then the pages that you open will be appended.";

std::string extensionOf(const std::string& path) {
    return lowerAscii(fs::path(path).extension().string());
}

std::vector<std::string> localFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.push_back(url.toLocalFile().toStdString());
    return files;
}

// Copy when at least one of the files dragged is a PDF or a picture (by its content); the
// others are named in the status line after the drop.
bool dropAccepted(const std::vector<std::string>& files) {
    for (const std::string& f : files)
        if (pdfimport::opensAsPdf(f) || pdfimport::fileKind(f) == pdfimport::FileKind::Picture)
            return true;
    return false;
}

const char* const kOnlyPages = "Only PDF files and pictures can be added";

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void TFrmMain::setUpImportCommands() {
    if (QAction* browse = action("Openpages1"))
        commands_[browse] = [this] { importCommand(); };
    for (int n = 1; n <= delivery::kRecentFileCount; ++n)
        if (QAction* item = action(qPrintable(QString("Recent%1").arg(n))))
            commands_[item] = [this, item] { importRecent(item); };
    if (QAction* paste = action("Paste1"))
        commands_[paste] = [this] { pasteCommand(); };
    if (QAction* pictures = action("AddPictures1"))
        commands_[pictures] = [this] { addPicturesCommand(); };
}

bool TFrmMain::importPdf(const std::string& path, std::function<void()> prepare) {
    // A Cancel button on the status line while the import runs, as for Make PDF. The pages are
    // drawn on other threads, so it stops even a page that takes long to draw at once.
    importCancel_ = false;
    importRunning_ = true;
    auto* cancel = new QPushButton("Cancel", StatusBar1);
    cancel->setObjectName("BtnCancelImport");
    connect(cancel, &QPushButton::clicked, cancel, [this, cancel] {
        importCancel_ = true;
        cancel->setEnabled(false);
    });
    StatusBar1->addPermanentWidget(cancel);
    cancel->show();
    struct Finish {
        TFrmMain& w;
        QPushButton* cancel;
        ~Finish() {
            w.importRunning_ = false;
            cancel->hide();
            cancel->deleteLater();
            if (w.closeAfterImport_)
                QMetaObject::invokeMethod(&w, [&w = w] { w.close(); }, Qt::QueuedConnection);
        }
    } finish{*this, cancel};
    pdfimport::ImportContext context{*store_,
                                     *this,
                                     *services_.prompts,
                                     programFolder_,
                                     [this](const std::string& file) { AddRecentFile(file); },
                                     [this](const std::string& url) {
                                         if (services_.shell)
                                             services_.shell->openUrl(url);
                                     },
                                     0,
                                     std::move(prepare)};
    context.cancel = &importCancel_;
    return pdfimport::OpenQBXFile(path, context);
}

std::optional<bool> TFrmMain::askDeleteFirst() {
    if (store_->count() == 0)
        return false;
    // Enter appends: deleting the pages is never the answer by default.
    switch (services_.prompts->question(kAppendOrReplace, MsgIcon::Confirmation,
                                        MsgButton::Yes | MsgButton::No | MsgButton::Cancel,
                                        MsgButton::No)) {
    case MsgButton::Yes:
        return true;
    case MsgButton::No:
        return false;
    default:
        return std::nullopt;
    }
}

// The pages there make way only once the new document has opened and its first page is
// drawn (the import calls this then): a cancelled password or a damaged file changes nothing.
std::function<void()> TFrmMain::makeWayFor(bool deleteFirst) {
    if (deleteFirst)
        return [this] { deleteAllPagesCommand(false); };
    if (store_->count() > 0)
        return [this] { store_->NormalizeFileNames(); }; // renumbered from img0000, then the new
    return {};
}

void TFrmMain::importCommand() {
    try {
        const std::optional<bool> deleteFirst = askDeleteFirst();
        if (!deleteFirst)
            return;
        FileDialogRequest r;
        r.title = OpenDialog1->property("title").toString().toStdString();
        r.filter = OpenDialog1->property("filter").toString().toStdString();
        r.defaultExt = "pdf";
        r.initialFolder = options().outPath.empty() ? outPath() : options().outPath;
        const std::optional<std::string> file = services_.prompts->openFile(r);
        if (!file)
            return;
        EnableStuff(false);
        importPdf(*file, makeWayFor(*deleteFirst));
    } catch (const std::exception&) {
        // Browse reports nothing beyond the status line.
    }
}

void TFrmMain::importRecent(QAction* item) {
    const int tag = item->data().toInt();
    const std::string path = settings::SettingsFile(settingsPath_)
                                 .ReadString(profile_, settings::recentFileKey(tag), "");
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        services_.prompts->message("Can't find that file!", MsgIcon::Error, MsgButton::Ok);
        return;
    }
    const std::optional<bool> deleteFirst = askDeleteFirst();
    if (!deleteFirst)
        return;
    try {
        EnableStuff(false);
        importPdf(path, makeWayFor(*deleteFirst));
    } catch (const std::exception& e) {
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
}

std::optional<QString> TFrmMain::importOpenArgument() {
    const std::string path = GetArgument("open");
    std::error_code ec;
    if (path.empty() || extensionOf(path) != ".pdf" || !fs::is_regular_file(path, ec))
        return std::nullopt;
    // The pages of the last run are in the gallery by now: the user decides, as for Browse.
    const std::optional<bool> deleteFirst = askDeleteFirst();
    if (!deleteFirst)
        return std::nullopt;
    try {
        if (!importPdf(path, makeWayFor(*deleteFirst)))
            return StatusText->text();
    } catch (const std::exception& e) {
        const QString failure = StatusText->text();
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
        return failure;
    }
    return std::nullopt;
}

void TFrmMain::addPictureFile(const std::string& path) {
    WaitCursor wait;
    const std::string name = fs::path(path).filename().string();
    ShowStatus(QString::fromStdString("Importing " + name + "..."), true);
    pdfimport::PictureOptions how;
    how.quality = kPastedQuality;
    how.dither = ditherOptions();
    how.progress = ditherProgress();
    pdfimport::addPictureFile(*store_, path, how);
    LblCount->setText(QString("%1 pages").arg(store_->count()));
}

void TFrmMain::addPicturesCommand() {
    FileDialogRequest r;
    r.title = "Add pictures";
    r.filter = pdfimport::pictureFilter();
    r.initialFolder =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
    std::error_code ec;
    if (!fs::is_directory(r.initialFolder, ec))
        r.initialFolder = QDir::homePath().toStdString();
    const std::optional<std::vector<std::string>> files = services_.prompts->openFiles(r);
    if (!files || files->empty())
        return;
    dropFiles(*files);
}

void TFrmMain::storePicture(const imaging::Image& picture) {
    const std::string file = store_->WriteNewPage([&](const std::string& target) {
        imaging::SavePageImage(picture, target, kPastedQuality, ditherOptions(), ditherProgress(),
                               imaging::Existing::Keep);
    });
    store_->AddPage(file);
    LblCount->setText(QString("%1 pages").arg(store_->count()));
    QCoreApplication::processEvents();
}

void TFrmMain::pasteCommand() {
    EnableStuff(false);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasImage()) {
        try {
            const QImage image = qvariant_cast<QImage>(data->imageData());
            Image1->setPixmap(QPixmap::fromImage(image));
            storePicture(pdfimport::imageFromQImage(image));
        } catch (const std::exception&) {
            services_.prompts->message("Incompatible picture type", MsgIcon::Error, MsgButton::Ok);
            return;
        }
        ShowStatus("Image pasted", true);
        EnableStuff(true);
        focusPageTitle(store_->count() - 1);
        return;
    }
    // Copied files: pictures become pages and PDFs are imported, after the pages there.
    const std::vector<std::string> files = localFiles(data);
    if (files.empty()) {
        EnableStuff(true);
        return;
    }
    dropFiles(files);
}

void TFrmMain::dropFiles(const std::vector<std::string>& files, int position) {
    EnableStuff(false);
    const int before = store_->count();
    QStringList problems; // the files not taken, each with its reason
    int imported = 0;
    // The new pages are put in place once all are in, also after a failure, so those stored
    // before it are not left at the end.
    const auto place = [&] {
        const int added = store_->count() - before;
        if (position >= 0 && position < before && added > 0)
            store_->MovePages(before, added, position);
        EnableStuff(true);
        saveTitlesQuietly();
    };
    try {
        for (const std::string& file : files) {
            if (pdfimport::opensAsPdf(file)) {
                if (importPdf(file))
                    ++imported;
                else
                    problems << StatusText->text();
                if (importCancel_) {
                    // The files after it are left too; the status says it was cancelled.
                    const QString cancelled = StatusText->text();
                    place();
                    ShowStatus(cancelled, true);
                    return;
                }
            } else {
                try {
                    addPictureFile(file);
                    ++imported;
                } catch (const pdfimport::PictureRefused& e) {
                    problems << "Refused " + QString::fromStdString(e.what());
                }
            }
            QCoreApplication::processEvents();
        }
    } catch (const std::exception& e) {
        place();
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
        return;
    }
    place();
    // A refusal stays until the next action, so the user can read which file and why.
    if (problems.isEmpty())
        ShowStatus(QString("%1 files imported").arg(imported), true);
    else
        ShowStatus(problems.join("; "), false);
    if (store_->count() > before)
        focusPageTitle(position >= 0 && position < before ? position : before);
}

void TFrmMain::saveTitlesQuietly() {
    try {
        store_->SaveTitles();
    } catch (const std::exception& e) {
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
}

bool TFrmMain::takesDroppedFiles(const QMimeData* data) {
    // The files are looked at once per drag, not at every move of the mouse.
    if (dropAccepted(localFiles(data)))
        return true;
    ShowStatus(kOnlyPages, true);
    return false;
}

void TFrmMain::dropFilesOf(const QMimeData* data, int position) {
    dropFiles(localFiles(data), position);
}

// Ctrl+V from anywhere in the window.
bool TFrmMain::importEvent(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        // The key reaches the focus widget first and its parents after; paste once.
        QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (key->key() == Qt::Key_V && mods == Qt::ControlModifier && watched == first &&
            first->window() == this && isActiveWindow() && Edit1->isEnabled())
            Menu(action("Paste1"));
        return false; // a title field still pastes text
    }
    default:
        return false;
    }
}

} // namespace qbx::ui
