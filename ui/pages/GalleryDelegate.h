#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

namespace qbx::ui {

// Tile width for a tile height: 0.7 × height, to the nearest integer with ties to even,
// computed in integers so that 105 gives 74 and 115 gives 80 exactly.
int tileWidthForHeight(int tileHeight);

// Size of the picture inside a tile of width W and the given height, keeping the picture's
// aspect: at most W − 2 wide and height − 20 high (ties to even).
QSize fittedImageSize(int tileWidth, int tileHeight, int pictureWidth, int pictureHeight);

// Where the parts of a page's tile are, for a tile at `tile`: the delegate paints them there
// and the view finds what a click hit with the same rectangles.
struct TileParts {
    QRect tick;    // the tick box: the page goes into the PDF
    QRect title;   // the title (bookmark), edited in place
    QRect remove;  // the delete button
    QRect picture; // the page's picture, fitted
    QRect mark;    // the feed check's mark across the foot of the picture; empty: none
    QRect dismiss; // the button that dismisses the mark
};
TileParts tileParts(const QRect& tile, QSize pageSize, const QString& mark, const QFont& font);

// Paints a page of the gallery: raised panel, tick box, title, delete button, picture and the
// feed check's mark; edits the title in a line edit named "EditPage". Enter keeps the edit open
// with its text saved and selected; leaving the field saves it too.
class GalleryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GalleryDelegate(QObject* parent = nullptr);

    // Every tile has this size; the view sets it as the gallery's height changes.
    void setTileSize(QSize size) { tileSize_ = size; }
    QSize tileSize() const { return tileSize_; }
    // The delete button's glyph.
    void setDeleteGlyph(const QString& glyph) { deleteGlyph_ = glyph; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize tileSize_{74, 105};
    QString deleteGlyph_ = QString(QChar(0x00D7));
};

} // namespace qbx::ui
