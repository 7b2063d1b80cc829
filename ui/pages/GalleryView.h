#pragma once

#include "ui/pages/GalleryDelegate.h"

#include <QListView>
#include <QMimeData>
#include <QPixmap>

#include <functional>

class QFrame;
class QLabel;
class QVariantAnimation;

namespace qbx::ui {

class GalleryModel;

// The gallery: the pages as tiles in rows that wrap with the window's width, all of one size,
// the size following the gallery's height (one row up to a 400-pixel gallery, more rows as it
// grows taller). It takes its own input:
//   mouse   press a tile to make it the current page; drag it to another place (a bar marks
//           where it goes); double-click its picture to view it; click its tick box, its delete
//           button, its title (to edit it) or its mark (to dismiss it); right-click for the menu
//   keys    arrows, Home, End, PgUp, PgDn move the current page; Ctrl+Left/Right/Home/End move
//           the page itself; Space ticks it; Enter views it; F2 edits its title; Delete deletes
//   wheel   scrolls
//   drops   files from elsewhere go where the bar shows
// and tells its owner what the user asked for through signals; the page store does the work.
class GalleryView : public QListView {
    Q_OBJECT
public:
    // Gallery heights up to this give one row of tiles as high as the gallery allows.
    static constexpr int kMaxTileHeight = 380;

    explicit GalleryView(QWidget* parent = nullptr);
    ~GalleryView() override;

    // The pages to show (once).
    void setPages(GalleryModel* model);
    GalleryModel* pages() const { return model_; }
    GalleryDelegate* delegate() const { return delegate_; }
    QSize tileSize() const;
    // The parts of page `row`'s tile in viewport coordinates (empty while it is not laid out).
    TileParts partsOf(int row) const;

    int currentRow() const;
    void setCurrentRow(int row);
    // Scrolls page `row` wholly into view.
    void scrollToPage(int row);
    // Scrolls page `row` into view and opens its title for editing, text selected.
    void editTitle(int row);
    // The title being edited goes to its page (the window is closing, a command needs it).
    void commitTitleBeingEdited();

    // While a tile is dragged: the position it would be dropped at.
    bool dragging() const { return dragRow_ >= 0 && dragMoved_; }
    int dropPosition() const { return dropPosition_; }
    // A tile is pressed and may be dragged: the page list must not change under it.
    bool tileHeld() const { return dragRow_ >= 0; }

    // Files dragged from elsewhere: whether the drag's files hold pages (asked once per drag);
    // unset or false: refused. The drop itself is told by filesDropped.
    std::function<bool(const QMimeData*)> takesFiles;
    void setDropsAccepted(bool accept);

    // A picture behind the tiles (send mode's logo), and the hint shown while there are no
    // pages and no logo.
    QLabel* logo() const { return logo_; }
    QLabel* emptyHint() const { return emptyHint_; }
    void updateEmptyHint();

    // Deleting page `row` is about to be asked: its tile's picture is kept, so that once the
    // page is gone the tile can be seen sliding out of the gallery.
    void prepareRemoval(int row);

signals:
    void viewRequested(int row);
    void deleteRequested(int row);
    void tickToggled(int row);
    void markDismissed(int row);
    // Move page `from` to position `to` (a drag, or Ctrl with an arrow, Home or End).
    void moveRequested(int from, int to);
    void filesDropped(const QMimeData* data, int position);
    void menuRequested(const QPoint& globalPosition);
    // Texts for the status line while a tile is dragged ("Move page from position 1 to 3");
    // an empty text clears it.
    void statusText(const QString& text);
    // The tile size changed: pictures are wanted at the new size.
    void tileSizeChanged(QSize size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void updateGeometries() override;

private:
    void layoutTiles();
    // The slot under a point of the viewport, by rows and columns of tiles; `last`: the
    // largest slot there is. pastRow: right of a row's last tile counts as after it (files
    // dropped there go after that tile; a dragged tile stays in the row).
    int slotAt(QPoint at, int last, bool pastRow = false) const;
    // Shows the bar before slot `position` (the slot count: after the last page).
    void showDropMarker(int position);
    QPixmap tilePicture(int row) const;
    void endDrag();

    GalleryModel* model_ = nullptr;
    GalleryDelegate* delegate_;
    QFrame* dropMarker_;
    QLabel* logo_;
    QLabel* emptyHint_;

    // A press on a tile, and the drag it may become.
    int dragRow_ = -1;
    bool dragMoved_ = false;
    QPoint pressAt_;          // viewport coordinates
    QPoint pressInTile_;      // where in the tile it was pressed
    QPoint dragAt_;           // the cursor now
    QPixmap dragPicture_;     // the lifted tile
    int dropPosition_ = -1;
    bool fileDragTaken_ = false;
    // A page to scroll to once the batched layout has placed it.
    int pendingScroll_ = -1;

    // The tile of a page being deleted, and the animation that slides it out.
    int removalRow_ = -1;
    QPixmap removal_;
    QRect removalRect_;
    int removalOffset_ = 0;
    QVariantAnimation* slide_;
};

} // namespace qbx::ui
