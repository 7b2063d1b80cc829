/*
 * Shows the pages as wrapping rows of same-size tiles and turns clicks, keys and drags into
 * signals for its owner, such as tickToggled, deleteRequested, moveRequested and filesDropped.
 * layoutTiles sizes the tiles from the viewport height, and partsOf hit-tests with the delegate's
 * own tileParts. Reordering is the view's own drag: a press records dragRow_, moving past the drag
 * distance lifts a snapshot and shows the marker bar, and release asks for the move.
 * prepareRemoval must run before a row goes, so that the rowsRemoved handler can slide its
 * snapshot out.
 */
#include "GalleryView.h"

#include "GalleryDelegate.h"
#include "GalleryModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace qbx::ui {

namespace {

// slotAt assumes this margin before the first tile and adds it to each tile step.
constexpr int kSpacing = 2; // between tiles and around them
constexpr int kFootRoom = 20; // below a single row of tiles, as the gallery always had

} // namespace

GalleryView::GalleryView(QWidget* parent)
    : QListView(parent), delegate_(new GalleryDelegate(this)),
      slide_(new QVariantAnimation(this)) {
    // Static movement keeps QListView from moving items itself. Uniform sizes let the delegate's
    // single size hint serve every row. Batched layout places 256 rows at a time, so far rows may
    // lack a rectangle for a while.
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(256);
    setSpacing(kSpacing);
    // No selection: only the current index marks a page. Only the edit key opens the editor on its
    // own; every other route calls edit().
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true); // the delete button lights under the cursor
    setDragEnabled(false);  // tiles move by the view's own drag, not as data
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // The window's colour, and the logo, show between the tiles.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(delegate_);

    logo_ = new QLabel(this); // under the viewport, which is see-through
    logo_->setObjectName("LogoImage");
    logo_->setAlignment(Qt::AlignCenter);
    logo_->lower();

    // A first start shows an empty grey band; this says what fills it.
    emptyHint_ = new QLabel("Click Scan, or drop pictures and PDF files here", viewport());
    emptyHint_->setObjectName("LblEmptyHint");
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        QPalette hint = emptyHint_->palette();
        hint.setColor(QPalette::WindowText, QColor(96, 96, 96));
        emptyHint_->setPalette(hint);
        QFont larger = emptyHint_->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.3);
        emptyHint_->setFont(larger);
    }

    dropMarker_ = new QFrame(viewport());
    dropMarker_->setObjectName("Shape1");
    dropMarker_->setFixedWidth(3);
    dropMarker_->setAutoFillBackground(true);
    {
        QPalette maroon = dropMarker_->palette();
        maroon.setColor(QPalette::Window, QColor(128, 0, 0));
        dropMarker_->setPalette(maroon);
    }
    dropMarker_->hide();

    // A 250 ms accelerating slide; each value moves the removed tile's snapshot down and repaints,
    // and the end of the slide drops the snapshot.
    slide_->setDuration(250);
    slide_->setEasingCurve(QEasingCurve::InQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        removalOffset_ = value.toInt();
        viewport()->update();
    });
    connect(slide_, &QVariantAnimation::finished, this, [this] {
        removal_ = QPixmap();
        viewport()->update();
    });

    layoutTiles();
}

void GalleryView::setPages(GalleryModel* model) {
    model_ = model;
    setModel(model_);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &GalleryView::updateEmptyHint);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first) {
        updateEmptyHint();
        // The removed page's tile slides down out of sight while the others close up.
        if (!removal_.isNull() && first == removalRow_) {
            removalOffset_ = 0;
            slide_->stop();
            slide_->setStartValue(0);
            slide_->setEndValue(removalRect_.height() + 60);
            slide_->start();
        } else {
            removal_ = QPixmap();
        }
        removalRow_ = -1;
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &GalleryView::updateEmptyHint);
    updateEmptyHint();
}

GalleryView::~GalleryView() {
    // An open title editor must not report to a window half torn down.
    delegate_->blockSignals(true);
    // The editor's own signals are blocked too, so no keystroke draft reaches the model during
    // teardown.
    if (QWidget* editor = indexWidget(currentIndex()))
        editor->blockSignals(true);
}

QSize GalleryView::tileSize() const { return delegate_->tileSize(); }

// Uses the same rectangles paint uses, with the view's font; an unknown row gives empty parts,
// which contain no point.
TileParts GalleryView::partsOf(int row) const {
    if (!model_)
        return {};
    const QModelIndex index = model_->index(row);
    if (!index.isValid())
        return {};
    return tileParts(visualRect(index), index.data(GalleryModel::PageSizeRole).toSize(),
                     index.data(GalleryModel::MarkRole).toString(), font());
}

int GalleryView::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void GalleryView::setCurrentRow(int row) {
    const QModelIndex index = model_->index(row);
    // NoUpdate moves the current index without touching the selection.
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void GalleryView::scrollToPage(int row) {
    const QModelIndex index = model_->index(row);
    // An invalid row is ignored and leaves any earlier pending row in place.
    if (!index.isValid())
        return;
    scrollTo(index, QAbstractItemView::EnsureVisible);
    // The layout runs in batches: a page it has not reached yet is scrolled to when it has.
    pendingScroll_ = row;
}

void GalleryView::updateGeometries() {
    QListView::updateGeometries();
    // Each time the base class updates geometries: once the pending row has a rectangle it is
    // scrolled to and forgotten, and a row that no longer exists is dropped.
    if (pendingScroll_ < 0 || !model_)
        return;
    const QModelIndex index = model_->index(pendingScroll_);
    if (!index.isValid()) {
        pendingScroll_ = -1;
    } else if (!rectForIndex(index).isEmpty()) {
        pendingScroll_ = -1;
        scrollTo(index, QAbstractItemView::EnsureVisible);
    }
}

void GalleryView::editTitle(int row) {
    const QModelIndex index = model_->index(row);
    if (!index.isValid())
        return;
    // The current page, the scroll and the focus are set before edit(), so the editor opens on a
    // visible tile in a focused view.
    setCurrentRow(row);
    scrollToPage(row);
    setFocus(Qt::OtherFocusReason);
    edit(index);
}

void GalleryView::commitTitleBeingEdited() {
    if (state() != QAbstractItemView::EditingState)
        return;
    // commitData runs the delegate's setModelData, which writes the text as a finished edit and so
    // saves it; outside EditingState there is nothing to commit.
    if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(currentIndex())))
        commitData(editor);
}

void GalleryView::setDropsAccepted(bool accept) {
    // Drag events arrive at the viewport, so both the viewport and the view must accept drops.
    setAcceptDrops(accept);
    viewport()->setAcceptDrops(accept);
}

void GalleryView::updateEmptyHint() {
    const bool logo = !logo_->isHidden() && !logo_->pixmap().isNull();
    // Shows only with no rows and no visible logo picture, so the hint and the logo never overlap.
    emptyHint_->setVisible((!model_ || model_->rowCount() == 0) && !logo);
}

// Tile height from the gallery's height: as high as the gallery allows up to kMaxTileHeight,
// then as many rows as fill the gallery.
void GalleryView::layoutTiles() {
    const int available = std::max(40, viewport()->height() - kFootRoom);
    const int rows = std::max(1, int(std::ceil(double(available) / kMaxTileHeight)));
    // Each gap between tile rows costs 2 × kSpacing. If rows comes out as 2 from 230 px available,
    // height is (230 − 4) / 2 = 113 and width is tileWidthForHeight(113) = 79.
    const int height = (available - (rows - 1) * (kSpacing * 2)) / rows;
    const QSize size(tileWidthForHeight(height), height);
    // An unchanged size stops here, so a resize that keeps the size neither emits tileSizeChanged
    // nor lays out again.
    if (size == delegate_->tileSize())
        return;
    delegate_->setTileSize(size);
    dropMarker_->setFixedHeight(size.height());
    emit tileSizeChanged(size);
    scheduleDelayedItemsLayout();
}

void GalleryView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The logo is a child of the view and takes the viewport's geometry there; the hint, a child
    // of the viewport, fills the viewport's own rect.
    logo_->setGeometry(viewport()->geometry());
    emptyHint_->setGeometry(viewport()->rect());
    layoutTiles();
}

void GalleryView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (removal_.isNull() && !dragging())
        return;
    // The overlays go on top of the tiles the base class painted: the removed tile at its old
    // place, shifted down by the slide, and the lifted tile at the cursor, offset so the point
    // first grabbed stays under it.
    QPainter painter(viewport());
    if (!removal_.isNull())
        painter.drawPixmap(removalRect_.topLeft() + QPoint(0, removalOffset_), removal_);
    if (dragging()) {
        // The lifted tile follows the cursor.
        painter.setOpacity(0.8);
        painter.drawPixmap(dragAt_ - pressInTile_, dragPicture_);
    }
}

// Renders the delegate into a pixmap at the device pixel ratio for a sharp snapshot. The tile is
// moved to the origin and forced enabled, so it is never veiled. An unknown or not yet laid-out
// row gives a null pixmap.
QPixmap GalleryView::tilePicture(int row) const {
    const QModelIndex index = model_->index(row);
    const QRect rect = visualRect(index);
    if (!index.isValid() || rect.isEmpty())
        return {};
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(rect.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(QPoint(0, 0), rect.size());
    option.state |= QStyle::State_Enabled;
    delegate_->paint(&painter, option, index);
    return picture;
}

void GalleryView::prepareRemoval(int row) {
    removalRow_ = row;
    removalRect_ = visualRect(model_->index(row));
    // A tile outside the viewport gets no snapshot, and its removal then plays no slide.
    removal_ = viewport()->rect().intersects(removalRect_) ? tilePicture(row) : QPixmap();
}

void GalleryView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // A drag of a removed row ends before the rows go, so nothing refers to that row afterwards.
    if (dragRow_ >= start && dragRow_ <= end)
        endDrag();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

// Maps a viewport point to a tile slot through content coordinates. With 74 × 105 tiles and a 400
// px viewport, the steps are 76 and 107 and there are (400 − 2) / 76 = 5 columns; the point (160,
// 120) gives column 158 / 76 = 2 and row 118 / 107 = 1, so slot 7, clamped to last. pastRow lets
// the column reach one past the last, which is the insertion slot after a row's final tile.
int GalleryView::slotAt(QPoint at, int last, bool pastRow) const {
    const QSize tile = tileSize();
    const int stepX = tile.width() + kSpacing;
    const int stepY = tile.height() + kSpacing;
    const int columns = std::max(1, (viewport()->width() - kSpacing) / stepX);
    const QPoint content = at + QPoint(horizontalOffset(), verticalOffset());
    const int column = std::clamp(content.x() < kSpacing ? 0 : (content.x() - kSpacing) / stepX, 0,
                                  pastRow ? columns : columns - 1);
    const int row = std::max(0, content.y() < kSpacing ? 0 : (content.y() - kSpacing) / stepY);
    return std::clamp(row * columns + column, 0, std::max(0, last));
}

void GalleryView::showDropMarker(int position) {
    const int count = model_->rowCount();
    QRect place;
    // position is an insertion slot: the bar sits 2 px left of the tile now at that slot, right of
    // the last tile when appending, or at the top left in an empty gallery.
    if (position < count) {
        place = visualRect(model_->index(position));
        dropMarker_->move(place.left() - kSpacing, place.top());
    } else if (count > 0) {
        place = visualRect(model_->index(count - 1));
        dropMarker_->move(place.right() + 1, place.top());
    } else {
        dropMarker_->move(0, kSpacing);
    }
    dropMarker_->show();
    dropMarker_->raise();
}

void GalleryView::endDrag() {
    dragRow_ = -1;
    dragMoved_ = false;
    dragPicture_ = QPixmap();
    dropMarker_->hide();
    viewport()->update();
}

void GalleryView::mousePressEvent(QMouseEvent* event) {
    if (!model_)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) {
        QListView::mousePressEvent(event);
        return;
    }
    // Any button makes the page the current one: the page menu's commands work on it.
    setCurrentRow(index.row());
    if (state() == QAbstractItemView::EditingState)
        commitTitleBeingEdited();
    setFocus(Qt::MouseFocusReason); // a title being edited is saved as it loses the focus
    if (event->button() != Qt::LeftButton)
        return;
    const TileParts parts = partsOf(index.row());
    // The tests run in this order, so the tick wins the 1 px column it shares with the title at x
    // 15, and a mark over the picture is hit before a drag can start.
    if (parts.tick.contains(at)) {
        emit tickToggled(index.row());
        return;
    }
    if (parts.remove.contains(at)) {
        emit deleteRequested(index.row());
        return;
    }
    if (parts.dismiss.contains(at) || parts.mark.contains(at)) {
        emit markDismissed(index.row());
        return;
    }
    if (parts.title.contains(at)) {
        edit(index);
        return;
    }
    // A press anywhere else may start a drag: the row, the press point and the point's offset in
    // the tile are kept, and the drop position starts on the page itself.
    dragRow_ = index.row();
    dragMoved_ = false;
    pressAt_ = at;
    pressInTile_ = at - visualRect(index).topLeft();
    dropPosition_ = index.row();
}

void GalleryView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Without a press on a tile the move is ordinary hovering; the repaint lets the delegate light
    // the delete button.
    if (dragRow_ < 0) {
        QListView::mouseMoveEvent(event);
        viewport()->update(); // the delete button's light
        return;
    }
    const int count = model_->rowCount();
    if (!dragMoved_) {
        // The tile is lifted only after the platform's drag distance, and only when there is a
        // second page to move it past.
        if (count < 2 || (at - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        dragMoved_ = true;
        dragPicture_ = tilePicture(dragRow_);
    }
    dragAt_ = at;
    // The lifted tile's middle picks its place.
    const QPoint middle = at - pressInTile_ + QPoint(tileSize().width() / 2, tileSize().height() / 2);
    dropPosition_ = slotAt(middle, count - 1);
    // dropPosition_ is the page's final index, so when moving right the bar goes after that tile.
    // Dragging row 1 to 3 puts the bar at slot 4, and a drop on the page's own place hides the
    // bar.
    const int marker = dropPosition_ > dragRow_ ? dropPosition_ + 1 : dropPosition_;
    showDropMarker(marker);
    dropMarker_->setVisible(marker != dragRow_);
    // Dragged out of the gallery the view follows the lifted tile; near its top or foot it
    // scrolls towards the cursor.
    const int edge = std::min(30, viewport()->height() / 6);
    QScrollBar* bar = verticalScrollBar();
    if (!viewport()->rect().contains(at))
        scrollToPage(dropPosition_);
    else if (at.y() < edge)
        bar->setValue(bar->value() - bar->singleStep());
    else if (at.y() > viewport()->height() - edge)
        bar->setValue(bar->value() + bar->singleStep());
    viewport()->update();
    emit statusText(
        QString("Move page from position %1 to %2").arg(dragRow_ + 1).arg(dropPosition_ + 1));
}

void GalleryView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragRow_ < 0 || event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    // The drag state is copied before endDrag clears it; a press that never moved was a plain
    // click and asks for nothing.
    const int from = dragRow_;
    const int to = dropPosition_;
    const bool moved = dragMoved_;
    endDrag();
    if (!moved)
        return;
    if (to == from)
        emit statusText({});
    else
        emit moveRequested(from, to);
}

void GalleryView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    const TileParts parts = partsOf(index.row());
    if (parts.title.contains(at) || parts.tick.contains(at) || parts.remove.contains(at) ||
        parts.mark.contains(at) || parts.dismiss.contains(at)) {
        mousePressEvent(event); // a second click on a control is another click on it
        return;
    }
    // The page opens only from outside the controls, with any drag state cleared first.
    endDrag();
    emit viewRequested(index.row());
}

void GalleryView::keyPressEvent(QKeyEvent* event) {
    if (!model_) {
        QListView::keyPressEvent(event);
        return;
    }
    const int row = currentRow();
    // Keypad arrows and Enter count as plain keys.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const int last = model_->rowCount() - 1;
    // Ctrl with an arrow, Home or End moves the current page, clamped to the ends; at an end the
    // key is consumed without a request.
    if (mods == Qt::ControlModifier && row >= 0) {
        int to = -1;
        switch (event->key()) {
        case Qt::Key_Left:
            to = std::max(0, row - 1);
            break;
        case Qt::Key_Right:
            to = std::min(last, row + 1);
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = last;
            break;
        default:
            break;
        }
        if (to >= 0) {
            if (to != row)
                emit moveRequested(row, to);
            event->accept();
            return;
        }
    }
    if (mods == Qt::NoModifier && row >= 0) {
        switch (event->key()) {
        case Qt::Key_Space:
            emit tickToggled(row);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit viewRequested(row);
            return;
        case Qt::Key_Delete:
            emit deleteRequested(row);
            return;
        case Qt::Key_F2:
            edit(currentIndex());
            return;
        default:
            break;
        }
    }
    if (row < 0 && last >= 0 && mods == Qt::NoModifier) {
        // No current page yet: the first key that moves starts at the first page.
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // End picks the last page instead of the first, and the key itself is not passed on.
            setCurrentRow(event->key() == Qt::Key_End ? last : 0);
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void GalleryView::contextMenuEvent(QContextMenuEvent* event) {
    // Only a tile opens the menu; the right-button press has already made its page current.
    if (indexAt(event->pos()).isValid())
        emit menuRequested(event->globalPos());
}

void GalleryView::dragEnterEvent(QDragEnterEvent* event) {
    // A file drag is taken only with a model, drops enabled and the takesFiles callback agreeing;
    // the answer is kept for the moves and the drop that follow.
    fileDragTaken_ = model_ && acceptDrops() && takesFiles && takesFiles(event->mimeData());
    if (!fileDragTaken_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The last slot is rowCount, so files can go after the final page.
    showDropMarker(slotAt(event->position().toPoint(), model_->rowCount(), true));
}

void GalleryView::dragMoveEvent(QDragMoveEvent* event) {
    if (!fileDragTaken_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The bar between tiles shows where the pages will go.
    showDropMarker(slotAt(event->position().toPoint(), model_->rowCount(), true));
}

void GalleryView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropMarker_->hide();
    event->accept();
}

void GalleryView::dropEvent(QDropEvent* event) {
    dropMarker_->hide();
    // Drops switched off during the drag are refused even if the enter was taken.
    if (!fileDragTaken_ || !acceptDrops()) {
        event->ignore();
        return;
    }
    fileDragTaken_ = false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(event->mimeData(), slotAt(event->position().toPoint(), model_->rowCount(), true));
}

} // namespace qbx::ui
