// The main window's ways in for pages other than scanning: PDF import (Browse, the recent
// files, the "open" argument), paste and drop.
#include "TFrmMain.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/delivery/RecentFiles.h"
#include "quillbox/imaging/ImageFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/PdfImport.h"
#include "quillbox/pdfimport/QtImage.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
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

// Copy when at least one file is dragged and every one is a JPEG, bitmap or PDF.
bool dropAccepted(const std::vector<std::string>& files) {
    if (files.empty())
        return false;
    for (const std::string& f : files) {
        const std::string ext = extensionOf(f);
        if (ext != ".jpg" && ext != ".bmp" && ext != ".pdf")
            return false;
    }
    return true;
}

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
    const imaging::Image picture = imaging::readImageFile(path);
    storePicture(picture);
    store_->setTitle(store_->count() - 1, fs::path(path).stem().string());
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
    // Copied files: pictures become pages, PDFs are imported, anything else is passed over.
    try {
        for (const std::string& file : localFiles(data)) {
            const std::string ext = extensionOf(file);
            if (ext == ".jpg" || ext == ".bmp")
                addPictureFile(file);
            else if (ext == ".pdf") {
                importPdf(file);
                if (importCancel_)
                    break; // the files after it too
            }
        }
    } catch (const std::exception& e) {
        saveTitlesQuietly();
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
        return;
    }
    saveTitlesQuietly();
}

void TFrmMain::dropFiles(const std::vector<std::string>& files) {
    EnableStuff(false);
    QString failure; // the last PDF that did not open: its status outlasts the others
    try {
        for (const std::string& file : files) {
            const std::string ext = extensionOf(file);
            if (ext == ".pdf") {
                if (!importPdf(file))
                    failure = StatusText->text();
                if (importCancel_) {
                    // The files after it are left too; the status says it was cancelled.
                    EnableStuff(true);
                    saveTitlesQuietly();
                    return;
                }
            } else if (ext.rfind(".tif", 0) != 0)
                addPictureFile(file);
            QCoreApplication::processEvents();
        }
    } catch (const std::exception& e) {
        EnableStuff(true);
        saveTitlesQuietly();
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
        return;
    }
    EnableStuff(true);
    ShowStatus(failure.isEmpty() ? QString("%1 files imported").arg(files.size()) : failure, true);
    focusPageTitle(store_->count() - int(files.size()));
    saveTitlesQuietly();
}

void TFrmMain::saveTitlesQuietly() {
    try {
        store_->SaveTitles();
    } catch (const std::exception& e) {
        services_.prompts->message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
}

// Ctrl+V from anywhere in the window, and files dragged onto the gallery. The gallery takes
// drops only while it accepts them (not with the "nodrop" argument).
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
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        if (watched != ScrollBox1 && watched != ScrollBox1->viewport())
            return false;
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!ScrollBox1->acceptDrops()) {
            drag->ignore();
            return true;
        }
        if (dropAccepted(localFiles(drag->mimeData()))) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
            if (event->type() == QEvent::DragEnter)
                ShowStatus("Only .pdf, .bmp and .jpg files supported at the moment", true);
        }
        return true;
    }
    case QEvent::Drop: {
        if (watched != ScrollBox1 && watched != ScrollBox1->viewport())
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> files = localFiles(drop->mimeData());
        if (!ScrollBox1->acceptDrops() || !dropAccepted(files)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        dropFiles(files);
        return true;
    }
    default:
        return false;
    }
}

} // namespace qbx::ui
