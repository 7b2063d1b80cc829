#pragma once

#include <QFrame>
#include <QImage>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace qbx::imaging {
class Image;
}

namespace qbx::ui {

// Tile width for a tile height: 0.7 × height, to the nearest integer with ties to even,
// computed in integers so that 105 gives 74 and 115 gives 80 exactly.
int tileWidthForHeight(int tileHeight);

// Size of the picture inside a tile of width W and the given height, keeping the picture's
// aspect: at most W − 2 wide and height − 20 high (ties to even).
QSize fittedImageSize(int tileWidth, int tileHeight, int pictureWidth, int pictureHeight);

// A page of the gallery: thumbnail, tick box, title field, delete button. The tile shows the
// page at position `Tag` of the page store; it holds no page state of its own. The gallery
// makes tiles only for the pages in and near view and gives them other pages as it scrolls
// (Tag -1: a spare tile, hidden).
class TGalleryPic : public QFrame {
    Q_OBJECT
public:
    TGalleryPic(QWidget* parent, const QIcon& deleteGlyph, QSize deleteSize);

    int Tag = -1;

    // Geometry for a gallery client height (tile height = height − 20).
    void layoutFor(int galleryHeight);
    // The page's picture, shared with the page store, which keeps it at the size the tile draws.
    // `aspect`: the size whose shape the picture area takes (the page's quarter size); empty:
    // the picture's own. The tile scales only when the picture's size differs from its area.
    void setThumbnail(std::shared_ptr<const imaging::Image> thumbnail, QSize aspect = {});
    const std::shared_ptr<const imaging::Image>& thumbnail() const { return thumbnail_; }
    QSize thumbnailSize() const;
    // The feed check's mark ("Possible repeat of page 3"), shown across the foot of the picture
    // with a button that dismisses it; empty: hidden.
    void setMark(const QString& text);

    QLabel* Image;
    QCheckBox* CHBSelect;
    QLineEdit* EditPage;
    QToolButton* BtnDel;
    QLabel* LblMark;
    QToolButton* BtnDismissMark;

signals:
    void tickChanged();
    void titleCommitted();
    void deleteClicked();
    void markDismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitImage();
    std::shared_ptr<const imaging::Image> thumbnail_;
    QSize aspect_;
    QSize shownSize_; // of the scaled picture the label holds
};

} // namespace qbx::ui
