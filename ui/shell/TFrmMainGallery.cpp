// The main window's side of the gallery: what the gallery view asks for (view, delete, move,
// tick, drops), what the page store reports, and the page commands of the menus.
#include "TFrmMain.h"

#include "ui/pages/GalleryDelegate.h"
#include "ui/pages/GalleryModel.h"
#include "ui/pages/GalleryView.h"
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

int TFrmMain::currentPage() const { return gallery_->currentRow(); }

int TFrmMain::dropPosition() const { return gallery_->dropPosition(); }

bool TFrmMain::dragging() const { return gallery_->dragging(); }

// Wires the gallery view's signals to the window's handlers. The delete glyph on the tiles is
// taken from BtnParentDel's text. Each drag asks takesDroppedFiles whether its files can be taken.
void TFrmMain::connectGallery() {
    gallery_->delegate()->setDeleteGlyph(BtnParentDel->text());
    gallery_->takesFiles = [this](const QMimeData* data) { return takesDroppedFiles(data); };
    connect(gallery_, &GalleryView::filesDropped, this,
            &TFrmMain::dropFilesOf);
    // The row is made current before viewPageCommand runs, so the command works on the tile that
    // was asked for; the commands are switched on again afterwards.
    connect(gallery_, &GalleryView::viewRequested, this, [this](int row) {
        gallery_->setCurrentRow(row);
        viewPageCommand();
        EnableStuff(true);
    });
    connect(gallery_, &GalleryView::deleteRequested, this, &TFrmMain::deletePage);
    connect(gallery_, &GalleryView::tickToggled, this, &TFrmMain::toggleTick);
    connect(gallery_, &GalleryView::markDismissed, this, [this](int row) {
        // The row is checked against the store's count, because the view may still report a row
        // that has since gone.
        if (row >= 0 && row < store_->count())
            store_->DismissMark(row);
    });
    connect(gallery_, &GalleryView::moveRequested, this, &TFrmMain::movePage);
    connect(gallery_, &GalleryView::menuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(at); });
    connect(gallery_, &GalleryView::statusText, this, [this](const QString& text) {
        // An empty text clears the status line directly rather than going through ShowStatus.
        if (text.isEmpty())
            StatusText->clear();
        else
            ShowStatus(text, false);
    });
    // Thumbnails are kept at the size the tiles draw them, in device pixels.
    connect(gallery_, &GalleryView::tileSizeChanged, this, [this](QSize tile) {
        // The tile loses 2 pixels across and 20 down. For example, a 160x200 tile at a pixel ratio
        // of 2.0 gives a box of 158x180 with ratio 2.0.
        store_->setThumbnailBox({tile.width() - 2, tile.height() - 20, devicePixelRatioF()});
    });
    // The box is set once here from the current tile size, so thumbnails are sized before any
    // tileSizeChanged signal arrives.
    const QSize tile = gallery_->tileSize();
    store_->setThumbnailBox({tile.width() - 2, tile.height() - 20, devicePixelRatioF()});
}

void TFrmMain::deletePage(int row) {
    if (row < 0 || row >= store_->count())
        return;
    // The gallery is prepared before the store deletes the page, so the view is ready when
    // pageRemoved reaches the model.
    gallery_->prepareRemoval(row);
    store_->DeletePage(row);
}

void TFrmMain::movePage(int from, int to) {
    // Both rows must be existing pages and must differ, so a drop back onto the same tile does
    // nothing and shows no status.
    if (from < 0 || from >= store_->count() || to < 0 || to >= store_->count() || from == to)
        return;
    store_->MovePage(from, to);
    gallery_->setCurrentRow(to);
    gallery_->scrollToPage(to);
    ShowStatus("Page moved", true);
}

void TFrmMain::toggleTick(int row) {
    if (row < 0 || row >= store_->count())
        return;
    // The tick is flipped in the store, and EnableStuff(true) then refreshes the commands.
    store_->setSelected(row, !store_->page(row).selected);
    EnableStuff(true);
}

void TFrmMain::focusPageTitle(int index) {
    if (index < 0 || index >= store_->count())
        return;
    gallery_->editTitle(index);
}

// --- PageHost -------------------------------------------------------------------------------

void TFrmMain::showStatus(const std::string& text, bool autoClear) {
    ShowStatus(qs(text), autoClear);
}

void TFrmMain::setPageCountText(const std::string& text) { LblCount->setText(qs(text)); }

void TFrmMain::processEvents() { QCoreApplication::processEvents(); }

void TFrmMain::enableStuff(bool enable) { EnableStuff(enable); }

void TFrmMain::setGalleryEnabled(bool enable) { gallery_->setEnabled(enable); }

// The PageHost callbacks below pass the store's changes on to the gallery model; a new page is
// also scrolled into view.
void TFrmMain::pageAdded(int index) {
    pagesModel_->pageAdded(index);
    gallery_->scrollToPage(index);
}

void TFrmMain::pageChanged(int index) { pagesModel_->pageChanged(index); }

void TFrmMain::pageRemoved(int index) { pagesModel_->pageRemoved(index); }

void TFrmMain::pagesMoved(int from, int n, int to) { pagesModel_->pagesMoved(from, n, to); }

void TFrmMain::allPagesRemoved() { pagesModel_->allPagesRemoved(); }

void TFrmMain::refreshNextFileLabel() {
    // FrmOptions may be null, in which case there is no label to refresh.
    if (FrmOptions)
        FrmOptions->ShowDelCount();
}

// --- Page commands --------------------------------------------------------------------------

void TFrmMain::deleteAllPagesCommand(bool ask) {
    // Any answer but Yes cancels. makeWayFor calls this with ask false, so it deletes without a
    // prompt.
    if (ask && services_.prompts->message("Delete all pages?", MsgIcon::Confirmation,
                                          MsgButton::Yes | MsgButton::Cancel) != MsgButton::Yes)
        return;
    store_->DeleteAllPages();
}

void TFrmMain::rotateCommand(int angle) {
    const bool allPages = findChild<QAction*>("Allpages1")->isChecked();
    const int current = currentPage();
    // When Allpages1 is unchecked and there is no valid current page, nothing is rotated, but
    // "Done" is still shown.
    if (!allPages && current >= 0 && current < store_->count()) {
        store_->RotatePage(current, angle);
    } else if (allPages) {
        const int n = store_->count();
        for (int i = 0; i < n; ++i) {
            // Each page is scrolled into view and counted on the status line as it turns.
            gallery_->scrollToPage(i);
            ShowStatus(QString("Rotating page %1/%2").arg(i + 1).arg(n), false);
            store_->RotatePage(i, angle);
        }
    }
    ShowStatus("Done", true);
}

void TFrmMain::pdfMenuSizes() {
    // Both estimates start at 3 kb, and AddPageSizes adds to them for each ticked page. With no
    // ticks, the menu shows 3 kb for both.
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
    // A run that is still going calls pdfMenuSizes itself when it finishes, which recounts with
    // the new sizes.
    if (jbig2Sizing_ && !jbig2Sizing_->isFinished())
        return; // counted again when that run ends
    // The watcher is created and connected only once; later runs reuse it.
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
