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
// page at its position (`Tag`); pages move between tiles, tiles stay where they are.
class TGalleryPic : public QFrame {
    Q_OBJECT
public:
    TGalleryPic(QWidget* parent, const QIcon& deleteGlyph, QSize deleteSize);

    int Tag = 0;

    // Geometry for a gallery client height (tile height = height − 20).
    void layoutFor(int galleryHeight);
    // The page's quarter-size picture, shared with the page store (moving pages hands the same
    // picture from tile to tile). The tile shows it scaled once to its fitted size, and keeps
    // no full-size copy of its own.
    void setThumbnail(std::shared_ptr<const imaging::Image> thumbnail);
    const std::shared_ptr<const imaging::Image>& thumbnail() const { return thumbnail_; }
    QSize thumbnailSize() const;

    QLabel* Image;
    QCheckBox* CHBSelect;
    QLineEdit* EditPage;
    QToolButton* BtnDel;

signals:
    void tickChanged();
    void titleCommitted();
    void deleteClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitImage();
    std::shared_ptr<const imaging::Image> thumbnail_;
    QSize shownSize_; // of the scaled picture the label holds
};

} // namespace qbx::ui
