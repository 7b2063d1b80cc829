// The main window's gallery: tiles for the pages of the store, the mouse (drag to reorder,
// double-click to view, page menu), and the page commands of the menus.
#include "TFrmMain.h"

#include "ui/pages/TGalleryPic.h"
#include "ui/settings/TFrmOptions.h"

#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/PageStore.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace qbx::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// "#,##0" with the thousands separator of the system's locale.
QString groupedNumber(int n) { return QLocale::system().toString(n); }

} // namespace

int TFrmMain::galleryHeight() const { return ScrollBox1->viewport()->height(); }

int TFrmMain::tileWidth() const { return tileWidthForHeight(galleryHeight() - 20); }

void TFrmMain::updateGalleryWidth() {
    const int w = tileWidth();
    const int count = int(Pages.size());
    GalleryContent->resize(std::max(count * (w + 2) + 2, ScrollBox1->viewport()->width()),
                           galleryHeight());
}

void TFrmMain::CreatePageTile(int position) {
    TGalleryPic* tile = nullptr;
    if (position < int(Pages.size())) {
        tile = Pages[std::size_t(position)];
    } else {
        tile = new TGalleryPic(GalleryContent, BtnParentDel->icon().isNull()
                                                   ? QIcon()
                                                   : BtnParentDel->icon(),
                               BtnParentDel->size());
        tile->BtnDel->setText(BtnParentDel->text());
        Pages.push_back(tile);
        connectTile(tile);
    }
    tile->Tag = position;
    tile->move(tile->x(), 0);
    updateGalleryWidth();
    LayoutPage(tile);
    tileChanged(position);
    tile->show();
    Shape1->raise();
}

void TFrmMain::connectTile(TGalleryPic* tile) {
    tile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tile, &QWidget::customContextMenuRequested, this,
            [this, tile](const QPoint& at) { PopupMenu1->popup(tile->mapToGlobal(at)); });
    tile->Image->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tile->Image, &QWidget::customContextMenuRequested, this, [this, tile](const QPoint& at) {
        PopupMenu1->popup(tile->Image->mapToGlobal(at));
    });
    // Mouse events reach PicMouseDown/Move/Up through the window's application-wide filter.

    connect(tile, &TGalleryPic::tickChanged, this, [this, tile] {
        store_->setSelected(tile->Tag, tile->CHBSelect->isChecked());
        EnableStuff(true);
    });
    connect(tile->EditPage, &QLineEdit::textEdited, this,
            [this, tile](const QString& text) { store_->setTitle(tile->Tag, text.toStdString()); });
    connect(tile, &TGalleryPic::titleCommitted, this, [this, tile] {
        if (tile->Tag < store_->count()) {
            store_->setTitle(tile->Tag, tile->EditPage->text().toStdString());
            store_->SaveTitle(tile->Tag);
        }
    });
    connect(tile, &TGalleryPic::deleteClicked, this, [this, tile] {
        if (tile->Tag < store_->count())
            store_->DeletePage(tile->Tag);
    });
}

void TFrmMain::focusPageTitle(int index) {
    if (index < 0 || index >= int(Pages.size()))
        return;
    TGalleryPic* tile = Pages[std::size_t(index)];
    ScrollBox1->ensureWidgetVisible(tile, 0, 0);
    tile->EditPage->setFocus();
    tile->EditPage->selectAll();
}

void TFrmMain::LayoutPage(TGalleryPic* tile) { tile->layoutFor(galleryHeight()); }

// --- PageHost -------------------------------------------------------------------------------

void TFrmMain::showStatus(const std::string& text, bool autoClear) {
    ShowStatus(qs(text), autoClear);
}

void TFrmMain::setPageCountText(const std::string& text) { LblCount->setText(qs(text)); }

void TFrmMain::processEvents() { QCoreApplication::processEvents(); }

void TFrmMain::enableStuff(bool enable) { EnableStuff(enable); }

void TFrmMain::setGalleryEnabled(bool enable) { ScrollBox1->setEnabled(enable); }

void TFrmMain::tileAdded(int index) {
    CreatePageTile(index);
    ScrollBox1->ensureWidgetVisible(Pages[std::size_t(index)], 0, 0);
    QCoreApplication::processEvents();
}

void TFrmMain::tileChanged(int index) {
    if (index < 0 || index >= int(Pages.size()) || index >= store_->count())
        return;
    TGalleryPic* tile = Pages[std::size_t(index)];
    const pages::Page& page = store_->page(index);
    tile->CHBSelect->setChecked(page.selected);
    if (tile->EditPage->text().toStdString() != page.title) {
        tile->EditPage->setText(qs(page.title));
        tile->EditPage->setCursorPosition(0); // show the start of a long title
    }
    if (tile->thumbnail() != page.thumbnail)
        tile->setThumbnail(page.thumbnail);
}

void TFrmMain::lastTileRemoved() {
    if (Pages.empty())
        return;
    TGalleryPic* last = Pages.back();
    Pages.pop_back();
    if (CurrentPage == last)
        CurrentPage = nullptr;
    last->hide();
    last->deleteLater();
    updateGalleryWidth();
}

void TFrmMain::allTilesRemoved() {
    for (TGalleryPic* tile : Pages) {
        tile->hide();
        tile->deleteLater();
    }
    Pages.clear();
    CurrentPage = nullptr;
    updateGalleryWidth();
}

void TFrmMain::slideOutTile(int index) {
    QWidget* tile = Pages.at(std::size_t(index));
    const int step = std::max(1, tile->height() / 50);
    while (tile->y() < tile->height() + 60) {
        tile->move(tile->x(), tile->y() + step);
        QCoreApplication::processEvents();
    }
}

void TFrmMain::slideBackTile(int index) {
    QWidget* tile = Pages.at(std::size_t(index));
    tile->move(tile->x(), 0);
}

void TFrmMain::refreshNextFileLabel() {
    if (FrmOptions)
        FrmOptions->ShowDelCount();
}

// --- Mouse ----------------------------------------------------------------------------------

void TFrmMain::PicMouseDown(QWidget* control, Qt::MouseButton button, int x, int y) {
    TGalleryPic* page = qobject_cast<TGalleryPic*>(control);
    if (!page && control && control->objectName() == "Image")
        page = qobject_cast<TGalleryPic*>(control->parentWidget());
    if (!page)
        return;
    CurrentPage = page;
    dropPosition_ = page->Tag;
    if (button == Qt::LeftButton) {
        page->CHBSelect->setFocus(Qt::MouseFocusReason); // commits a title being edited
        const bool doubleClick = page->Tag == lastPressedPosition_ && lastPressTime_.isValid() &&
                                 lastPressTime_.elapsed() < 300;
        if (doubleClick) {
            // A double-click on a tile's picture views the page.
            if (control->objectName() == "Image" && qobject_cast<TGalleryPic*>(control->parent()))
                viewPageCommand();
            EnableStuff(true);
        } else if (Pages.size() >= 2) {
            dragStartX_ = x;
            dragStartY_ = y;
            dragging_ = true;
            page->move(page->x(), 5);
            page->raise();
        }
    }
    lastPressedPosition_ = page->Tag;
    lastPressTime_.start();
}

void TFrmMain::PicMouseMove(QWidget* control, int x) {
    (void)control;
    if (!dragging_ || !CurrentPage)
        return;
    const int w = tileWidth();
    const int count = int(Pages.size());
    // Content coordinates: the scroll offset of the formulas cancels out.
    int left = CurrentPage->x() + x - dragStartX_;
    left = std::min(left, (count - 1) * (w + 2));
    left = std::max(left, 2);
    CurrentPage->move(left, CurrentPage->y());
    const int t = (left + w / 2 - 2) / (w + 2);
    dropPosition_ = t;
    const int m = t > CurrentPage->Tag ? t + 1 : t;
    Shape1->setFixedHeight(std::max(0, galleryHeight() - 20));
    Shape1->move(m * (w + 2), 0);
    Shape1->setVisible(m != CurrentPage->Tag);
    Shape1->raise();
    ScrollBox1->ensureWidgetVisible(CurrentPage, 0, 0);
    ShowStatus(QString("Move page from position %1 to %2").arg(CurrentPage->Tag + 1).arg(t + 1),
               false);
}

void TFrmMain::PicMouseUp(QWidget* control) {
    (void)control;
    if (!CurrentPage || Pages.size() < 2)
        return;
    const int w = tileWidth();
    const int from = CurrentPage->Tag;
    CurrentPage->move(from * (w + 2) + 2, 0);
    const bool wasDragging = dragging_;
    dragging_ = false;
    if (wasDragging) {
        if (dropPosition_ == from) {
            StatusText->clear();
        } else {
            store_->MovePage(from, dropPosition_);
            ShowStatus("Page moved", true);
        }
    }
    Shape1->hide();
}

// --- Page commands --------------------------------------------------------------------------

void TFrmMain::deleteAllPagesCommand(bool ask) {
    if (ask && services_.prompts->message("Delete all pages?", MsgIcon::Confirmation,
                                          MsgButton::Yes | MsgButton::Cancel) != MsgButton::Yes)
        return;
    store_->DeleteAllPages();
}

void TFrmMain::rotateCommand(int angle) {
    const bool allPages = findChild<QAction*>("Allpages1")->isChecked();
    if (!allPages && CurrentPage) {
        store_->RotatePage(CurrentPage->Tag, angle);
    } else if (allPages) {
        const int n = store_->count();
        for (int i = 0; i < n; ++i) {
            ScrollBox1->ensureWidgetVisible(Pages[std::size_t(i)], 0, 0);
            ShowStatus(QString("Rotating page %1/%2").arg(i + 1).arg(n), false);
            store_->RotatePage(i, angle);
        }
    }
    ShowStatus("Done", true);
}

void TFrmMain::pdfMenuSizes() {
    int colour = 3;
    int mono = 3;
    for (TGalleryPic* tile : Pages)
        if (!tile->isHidden() && tile->CHBSelect->isChecked())
            imaging::AddPageSizes(store_->page(tile->Tag).fileName, colour, mono);
    PDFColor->setText("Color (" + groupedNumber(colour) + " kb)");
    PDFBW->setText("B && W (" + groupedNumber(mono) + " kb)");
}

} // namespace qbx::ui
