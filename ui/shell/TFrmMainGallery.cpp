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
#include <QtConcurrent/QtConcurrentRun>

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
    const int count = store_ ? store_->count() : 0;
    GalleryContent->resize(std::max(count * (w + 2) + 2, ScrollBox1->viewport()->width()),
                           galleryHeight());
    // A send-mode logo fills the empty gallery itself.
    const bool logo = !LogoImage->isHidden() && !LogoImage->pixmap().isNull();
    LblEmptyHint->setVisible(count == 0 && !logo);
    LblEmptyHint->raise();
}

TGalleryPic* TFrmMain::tileAt(int position) const {
    if (position < 0)
        return nullptr;
    for (TGalleryPic* tile : tiles_)
        if (tile->Tag == position)
            return tile;
    return nullptr;
}

TGalleryPic* TFrmMain::CreatePageTile(int position) {
    TGalleryPic* tile = tileAt(position);
    if (!tile) {
        for (TGalleryPic* spare : tiles_)
            if (spare->Tag < 0) {
                tile = spare;
                break;
            }
    }
    if (!tile) {
        tile = new TGalleryPic(GalleryContent, BtnParentDel->icon().isNull()
                                                   ? QIcon()
                                                   : BtnParentDel->icon(),
                               BtnParentDel->size());
        tile->BtnDel->setText(BtnParentDel->text());
        tiles_.push_back(tile);
        connectTile(tile);
    }
    tile->Tag = position;
    tile->move(tile->x(), 0);
    LayoutPage(tile);
    fillTile(tile);
    tile->show();
    Shape1->raise();
    return tile;
}

void TFrmMain::releaseTile(TGalleryPic* tile) {
    tile->hide();
    tile->Tag = -1;
    tile->setThumbnail(nullptr); // the picture is the store's to keep or drop
}

void TFrmMain::syncTiles() {
    if (!store_ || !GalleryContent)
        return;
    const int count = store_->count();
    const int w = tileWidth() + 2;
    const int left = ScrollBox1->horizontalScrollBar()->value();
    // A few tiles either side of the view, so a short scroll shows finished tiles.
    constexpr int margin = 3;
    const int first = std::max(0, (left - 2) / w - margin);
    const int last = std::min(count - 1, (left + ScrollBox1->viewport()->width()) / w + margin);
    for (TGalleryPic* tile : tiles_) {
        if (tile->Tag < 0)
            continue;
        const bool inView = tile->Tag >= first && tile->Tag <= last;
        const bool held = tile->Tag < count && ((dragging_ && tile->Tag == CurrentPage) ||
                                                focusWidget() == tile->EditPage);
        if (!inView && !held)
            releaseTile(tile);
    }
    for (int position = first; position <= last; ++position)
        if (!tileAt(position))
            CreatePageTile(position);
}

void TFrmMain::scrollToPage(int position) {
    const int w = tileWidth();
    ScrollBox1->ensureVisible(position * (w + 2) + 2 + w / 2, 0, w / 2 + 1, 0);
    syncTiles();
}

void TFrmMain::fillTile(TGalleryPic* tile) {
    if (tile->Tag < 0 || tile->Tag >= store_->count())
        return;
    const pages::Page& page = store_->page(tile->Tag);
    tile->CHBSelect->setChecked(page.selected);
    if (tile->EditPage->text().toStdString() != page.title) {
        tile->EditPage->setText(qs(page.title));
        tile->EditPage->setCursorPosition(0); // show the start of a long title
    }
    tile->setMark(qs(store_->markText(tile->Tag)));
    const auto thumbnail = store_->thumbnail(tile->Tag);
    if (tile->thumbnail() != thumbnail)
        tile->setThumbnail(thumbnail, QSize(page.imageWidth / 4, page.imageHeight / 4));
}

void TFrmMain::connectTile(TGalleryPic* tile) {
    const auto shown = [this, tile] { return tile->Tag >= 0 && tile->Tag < store_->count(); };
    tile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tile, &QWidget::customContextMenuRequested, this,
            [this, tile](const QPoint& at) { PopupMenu1->popup(tile->mapToGlobal(at)); });
    tile->Image->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tile->Image, &QWidget::customContextMenuRequested, this, [this, tile](const QPoint& at) {
        PopupMenu1->popup(tile->Image->mapToGlobal(at));
    });
    // Mouse events reach PicMouseDown/Move/Up through the window's application-wide filter.

    connect(tile, &TGalleryPic::tickChanged, this, [this, tile, shown] {
        if (!shown())
            return;
        store_->setSelected(tile->Tag, tile->CHBSelect->isChecked());
        EnableStuff(true);
    });
    // Every change of the field's text goes to the page at once, so a title survives its tile
    // scrolling out of view or being given to another page.
    connect(tile->EditPage, &QLineEdit::textChanged, this, [this, tile, shown](const QString& text) {
        if (shown())
            store_->setTitle(tile->Tag, text.toStdString());
    });
    connect(tile, &TGalleryPic::titleCommitted, this, [this, tile, shown] {
        if (shown()) {
            store_->setTitle(tile->Tag, tile->EditPage->text().toStdString());
            store_->SaveTitle(tile->Tag);
        }
    });
    connect(tile, &TGalleryPic::deleteClicked, this, [this, tile, shown] {
        if (shown())
            store_->DeletePage(tile->Tag);
    });
    connect(tile, &TGalleryPic::markDismissed, this, [this, tile, shown] {
        if (shown())
            store_->DismissMark(tile->Tag);
    });
}

void TFrmMain::focusPageTitle(int index) {
    if (index < 0 || index >= store_->count())
        return;
    scrollToPage(index);
    TGalleryPic* tile = tileAt(index);
    if (!tile)
        return;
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
    updateGalleryWidth();
    scrollToPage(index);
    QCoreApplication::processEvents();
}

void TFrmMain::tileChanged(int index) {
    if (TGalleryPic* tile = tileAt(index))
        fillTile(tile);
}

void TFrmMain::lastTileRemoved() {
    if (CurrentPage >= store_->count())
        CurrentPage = -1;
    updateGalleryWidth();
    syncTiles();
}

void TFrmMain::allTilesRemoved() {
    for (TGalleryPic* tile : tiles_)
        releaseTile(tile);
    CurrentPage = -1;
    updateGalleryWidth();
}

void TFrmMain::slideOutTile(int index) {
    QWidget* tile = tileAt(index);
    if (!tile)
        return;
    const int step = std::max(1, tile->height() / 50);
    while (tile->y() < tile->height() + 60) {
        tile->move(tile->x(), tile->y() + step);
        QCoreApplication::processEvents();
    }
}

void TFrmMain::slideBackTile(int index) {
    if (QWidget* tile = tileAt(index))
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
    if (!page || page->Tag < 0)
        return;
    CurrentPage = page->Tag;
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
        } else if (store_->count() >= 2) {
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
    TGalleryPic* dragged = tileAt(CurrentPage);
    if (!dragging_ || !dragged)
        return;
    const int w = tileWidth();
    const int count = store_->count();
    // Content coordinates: the scroll offset of the formulas cancels out.
    int left = dragged->x() + x - dragStartX_;
    left = std::min(left, (count - 1) * (w + 2));
    left = std::max(left, 2);
    dragged->move(left, dragged->y());
    const int t = (left + w / 2 - 2) / (w + 2);
    dropPosition_ = t;
    const int m = t > CurrentPage ? t + 1 : t;
    Shape1->setFixedHeight(std::max(0, galleryHeight() - 20));
    Shape1->move(m * (w + 2), 0);
    Shape1->setVisible(m != CurrentPage);
    Shape1->raise();
    ScrollBox1->ensureWidgetVisible(dragged, 0, 0);
    ShowStatus(QString("Move page from position %1 to %2").arg(CurrentPage + 1).arg(t + 1), false);
}

void TFrmMain::PicMouseUp(QWidget* control) {
    (void)control;
    TGalleryPic* dragged = tileAt(CurrentPage);
    if (!dragged || store_->count() < 2)
        return;
    const int w = tileWidth();
    const int from = CurrentPage;
    dragged->move(from * (w + 2) + 2, 0);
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
    syncTiles(); // the dragged tile may have been kept out of view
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
    if (!allPages && CurrentPage >= 0 && CurrentPage < store_->count()) {
        store_->RotatePage(CurrentPage, angle);
    } else if (allPages) {
        const int n = store_->count();
        for (int i = 0; i < n; ++i) {
            scrollToPage(i);
            ShowStatus(QString("Rotating page %1/%2").arg(i + 1).arg(n), false);
            store_->RotatePage(i, angle);
        }
    }
    ShowStatus("Done", true);
}

void TFrmMain::pdfMenuSizes() {
    int colour = 3;
    int mono = 3;
    const bool jbig2 = options().monoCompression == settings::MonoCompression::Smallest;
    std::vector<std::string> uncoded;
    for (const pages::Page& page : store_->pages())
        if (page.selected)
            imaging::AddPageSizes(page.fileName, colour, mono, jbig2, jbig2 ? &uncoded : nullptr);
    PDFColor->setText("Color (" + groupedNumber(colour) + " kb)");
    if (uncoded.empty()) {
        PDFBW->setText("B && W (" + groupedNumber(mono) + " kb)");
        return;
    }
    // Coding a twin takes a few hundredths of a second, too long for a gallery's worth on this
    // thread: the menu shows at once and its estimate follows.
    PDFBW->setText("B && W (…)");
    if (jbig2Sizing_ && !jbig2Sizing_->isFinished())
        return; // counted again when that run ends
    if (!jbig2Sizing_) {
        jbig2Sizing_ = new QFutureWatcher<void>(this);
        connect(jbig2Sizing_, &QFutureWatcher<void>::finished, this, [this] { pdfMenuSizes(); });
    }
    jbig2Sizing_->setFuture(
        QtConcurrent::run([twins = std::move(uncoded), stop = jbig2SizingStop_] {
            for (const std::string& twin : twins) {
                if (*stop)
                    return;
                imaging::LearnJbig2Size(twin);
            }
        }));
}

} // namespace qbx::ui
