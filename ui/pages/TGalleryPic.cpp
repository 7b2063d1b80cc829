/*
 * Sizes, fills and lays out one gallery tile: a thumbnail label, tick box, title field, delete
 * button and a dismissable mark. layoutFor sizes the tile from the gallery's height and places it
 * by its Tag. setThumbnail and setMark only store what to show and end in fitImage, which rebuilds
 * the scaled pixmap only when the picture area's size changes and then places every child. Clicks
 * and focus changes on the children leave as the tile's four signals.
 */
#include "TGalleryPic.h"

#include "ImageConvert.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/Transform.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>

namespace qbx::ui {

// Rounds 7 × height / 10 with halves to even: 105 gives 735, q 73, r 5 and q odd, so 74; 115 gives
// 805, q 80, r 5 and q even, so it stays 80.
int tileWidthForHeight(int tileHeight) {
    const long long scaled = 7LL * tileHeight; // width × 10
    long long q = scaled / 10;
    long long r = scaled % 10;
    // Integer division truncates toward zero, so a negative height leaves a negative remainder;
    // this turns it into floor division with r in 0..9 before rounding.
    if (r < 0) {
        r += 10;
        --q;
    }
    if (r > 5 || (r == 5 && (q % 2 != 0)))
        ++q;
    return int(q);
}

// The picture may fill the tile's width less 2 and its height less 20, since fitImage places it at
// y 18, below the title row.
QSize fittedImageSize(int tileWidth, int tileHeight, int pictureWidth, int pictureHeight) {
    const imaging::Size s =
        imaging::fitWithin(tileWidth - 2, tileHeight - 20, pictureWidth, pictureHeight);
    return {s.width, s.height};
}

namespace {

// The thumbnail's label. A disabled label greys its picture anew at every paint, and the gallery
// is disabled while pages load, which repaints it once a page; the greyed copy is made once per
// picture instead.
class ThumbnailLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // greyed_ is rebuilt only when the shown pixmap's cacheKey differs from the one it was made
    // from; an enabled label, or one without a picture, paints as usual.
    void paintEvent(QPaintEvent* event) override {
        const QPixmap shown = pixmap();
        if (isEnabled() || shown.isNull()) {
            QLabel::paintEvent(event);
            return;
        }
        if (greyedKey_ != shown.cacheKey()) {
            QStyleOption option;
            option.initFrom(this);
            greyed_ = style()->generatedIconPixmap(QIcon::Disabled, shown, &option);
            greyedKey_ = shown.cacheKey();
        }
        QPainter painter(this);
        painter.drawPixmap(contentsRect(), greyed_);
    }

private:
    QPixmap greyed_;
    qint64 greyedKey_ = 0;
};

} // namespace

TGalleryPic::TGalleryPic(QWidget* parent, const QIcon& deleteGlyph, QSize deleteSize)
    : QFrame(parent) {
    setObjectName("TGalleryPic");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);

    Image = new ThumbnailLabel(this);
    Image->setObjectName("Image");
    Image->setScaledContents(true);

    CHBSelect = new QCheckBox(this);
    CHBSelect->setObjectName("CHBSelect");
    // Ticked by default; only clicked emits tickChanged, so setChecked from code raises no signal.
    CHBSelect->setChecked(true);
    CHBSelect->setFocusPolicy(Qt::ClickFocus); // skipped by the Tab key
    CHBSelect->setToolTip("Include page in PDF");
    CHBSelect->setGeometry(1, 0, 15, 15);
    connect(CHBSelect, &QCheckBox::clicked, this, &TGalleryPic::tickChanged);

    EditPage = new QLineEdit(this);
    EditPage->setObjectName("EditPage");
    EditPage->setFrame(false);
    EditPage->setToolTip("Page title (bookmark)");
    EditPage->installEventFilter(this);
    // Enter commits the title and reselects it, so typing again replaces the whole title.
    connect(EditPage, &QLineEdit::returnPressed, this, [this] {
        emit titleCommitted();
        EditPage->selectAll();
    });

    BtnDel = new QToolButton(this);
    BtnDel->setObjectName("BtnDel");
    BtnDel->setIcon(deleteGlyph);
    BtnDel->setFixedSize(deleteSize);
    BtnDel->setToolTip("Delete page");
    BtnDel->setFocusPolicy(Qt::NoFocus);
    connect(BtnDel, &QToolButton::clicked, this, &TGalleryPic::deleteClicked);

    // A flag, not an alarm: pale amber, over the foot of the picture, gone with one click.
    LblMark = new QLabel(this);
    LblMark->setObjectName("LblMark");
    LblMark->setWordWrap(true);
    LblMark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LblMark->setStyleSheet("QLabel { background: #fff1c4; color: #5a4300; padding: 1px 2px; }");
    QFont small = LblMark->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    LblMark->setFont(small);
    LblMark->setCursor(Qt::PointingHandCursor);
    LblMark->setToolTip("Click to dismiss");
    LblMark->installEventFilter(this);
    LblMark->hide();
    BtnDismissMark = new QToolButton(this);
    BtnDismissMark->setObjectName("BtnDismissMark");
    BtnDismissMark->setText(QString::fromUtf8("\u00d7"));
    BtnDismissMark->setToolTip("Dismiss");
    BtnDismissMark->setFocusPolicy(Qt::NoFocus);
    BtnDismissMark->setAutoRaise(true);
    BtnDismissMark->setStyleSheet(
        "QToolButton { background: #fff1c4; color: #5a4300; border: none; }");
    BtnDismissMark->hide();
    connect(BtnDismissMark, &QToolButton::clicked, this, &TGalleryPic::markDismissed);
}

void TGalleryPic::setMark(const QString& text) {
    // Skips the relayout when the text and its visibility already match; an empty text hides the
    // label and its button.
    if (text == LblMark->text() && LblMark->isHidden() == text.isEmpty())
        return;
    LblMark->setText(text);
    LblMark->setVisible(!text.isEmpty());
    BtnDismissMark->setVisible(!text.isEmpty());
    fitImage();
}

bool TGalleryPic::eventFilter(QObject* watched, QEvent* event) {
    // Release, not press, dismisses the mark, and the event is eaten so the label does nothing
    // more with it.
    if (watched == LblMark && event->type() == QEvent::MouseButtonRelease) {
        emit markDismissed();
        return true;
    }
    if (watched == EditPage) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Select after the click that gave the focus has placed the cursor.
            QTimer::singleShot(0, EditPage, &QLineEdit::selectAll);
            break;
        // A double-click selects the whole title rather than one word, and is eaten.
        case QEvent::MouseButtonDblClick:
            EditPage->selectAll();
            return true;
        case QEvent::FocusOut:
            // Losing focus commits the title too, so clicking elsewhere keeps the edit.
            emit titleCommitted();
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TGalleryPic::layoutFor(int galleryHeight) {
    // Tile height is the gallery height less 20, and tile Tag follows Tag tiles with 2-pixel gaps:
    // a 400-pixel gallery gives h 380 and w 266, and Tag 2 lands at x 538.
    const int h = galleryHeight - 20;
    const int w = tileWidthForHeight(h);
    setGeometry(Tag * (w + 2) + 2, y(), w, h);
    fitImage();
}

void TGalleryPic::setThumbnail(std::shared_ptr<const imaging::Image> thumbnail, QSize aspect) {
    thumbnail_ = std::move(thumbnail);
    aspect_ = aspect;
    // Clearing the shown size makes fitImage rebuild the pixmap even when the new picture fits the
    // same area.
    shownSize_ = QSize();
    fitImage();
}

QSize TGalleryPic::thumbnailSize() const {
    return thumbnail_ ? QSize(thumbnail_->width(), thumbnail_->height()) : QSize(0, 0);
}

void TGalleryPic::fitImage() {
    const int w = width();
    // The area takes the shape of aspect_ when it is set, else the thumbnail's own (0 × 0 when
    // there is none).
    const QSize picture = aspect_.isEmpty() ? thumbnailSize() : aspect_;
    const QSize s = fittedImageSize(w, height(), picture.width(), picture.height());
    if (s != shownSize_) {
        shownSize_ = s;
        // No picture, an empty one or an area of no size leaves the label blank.
        if (!thumbnail_ || thumbnail_->empty() || s.isEmpty()) {
            Image->setPixmap(QPixmap());
        } else {
            using imaging::PixelFormat;
            // Page thumbnails are 24-bit: read in place rather than copied first.
            const QImage source =
                thumbnail_->format() == PixelFormat::Bits24
                    ? QImage(thumbnail_->row(0), thumbnail_->width(), thumbnail_->height(),
                             qsizetype(thumbnail_->stride()), QImage::Format_RGB888)
                    : toQImage(*thumbnail_);
            // In device pixels, so the picture stays sharp on high-density screens. The store
            // keeps pictures at this size, so scaling is the exception.
            const qreal ratio = devicePixelRatioF();
            // s is in logical pixels: at ratio 2 a 100 × 140 area asks for a 200 × 280 picture,
            // and setDevicePixelRatio makes it draw at 100 × 140 again.
            const QSize device = s * ratio;
            QPixmap shown = QPixmap::fromImage(
                source.size() == device
                    ? source
                    : source.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            shown.setDevicePixelRatio(ratio);
            Image->setPixmap(shown);
        }
    }
    // Placed on every call, not only when the picture was rebuilt, since layoutFor may have
    // changed the width that centres it.
    Image->setGeometry((w - s.width()) / 2, 18, s.width(), s.height());
    EditPage->setGeometry(15, 2, w - 31, 13);
    BtnDel->move(w - BtnDel->width(), 0);
    if (!LblMark->isHidden()) {
        const int button = 16;
        // The mark spans the width less 2-pixel margins and the 16-pixel button, grows with its
        // wrapped text up to half the tile, and sits 2 pixels above the foot.
        const int markWidth = std::max(1, w - 4 - button);
        const int markHeight = std::min(LblMark->heightForWidth(markWidth), height() / 2);
        const int top = height() - 2 - markHeight;
        LblMark->setGeometry(2, top, markWidth, markHeight);
        BtnDismissMark->setGeometry(2 + markWidth, top, button, markHeight);
        LblMark->raise();
        BtnDismissMark->raise();
    }
}

} // namespace qbx::ui
