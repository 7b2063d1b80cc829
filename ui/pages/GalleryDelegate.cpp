/*
 * Lays out, paints and edits one page tile of the gallery. tileParts derives every sub-rectangle
 * from the tile rectangle, the page's quarter size and its mark. paint draws with those
 * rectangles, updateEditorGeometry puts the title editor on one of them, and the view hit-tests
 * clicks with the same call, so all three stay in step. Typing reaches the model keystroke by
 * keystroke through TitleDraftRole, while Enter commits without closing the editor.
 */
#include "GalleryDelegate.h"

#include "GalleryModel.h"
#include "quillbox/imaging/Transform.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <qdrawutil.h>

#include <algorithm>

namespace qbx::ui {

// Works in tenths: 7 × height is the width × 10, and q and r are its floor quotient and remainder;
// a half rounds to the even q. For −5: −35 gives q −3 and r −5, the sign fix makes q −4 and r 5,
// and the even −4 stays.
int tileWidthForHeight(int tileHeight) {
    const long long scaled = 7LL * tileHeight; // width × 10
    long long q = scaled / 10;
    long long r = scaled % 10;
    if (r < 0) {
        r += 10;
        --q;
    }
    if (r > 5 || (r == 5 && (q % 2 != 0)))
        ++q;
    return int(q);
}

// The picture fits into the tile less 2 px of width and 20 px of height; tileParts centres it and
// puts its top at 18.
QSize fittedImageSize(int tileWidth, int tileHeight, int pictureWidth, int pictureHeight) {
    const imaging::Size s =
        imaging::fitWithin(tileWidth - 2, tileHeight - 20, pictureWidth, pictureHeight);
    return {s.width, s.height};
}

namespace {

// The mark's colours: a flag, not an alarm.
const QColor kMarkBackground(0xff, 0xf1, 0xc4);
const QColor kMarkText(0x5a, 0x43, 0x00);
constexpr int kButton = 15; // tick box and delete button

// Mark text is 85% of the item font; tileParts measures with this font and paint draws with it, so
// both agree.
QFont markFont(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

// For a 74 × 105 tile at the origin: tick x 1–15, title x 15–57, delete x 59–73, picture from y
// 18. A mark is 74 − 4 − 16 = 54 wide with a 16 px dismiss button at x 56, and both end 2 px above
// the foot. With no mark, both stay null rectangles and contain no point.
TileParts tileParts(const QRect& tile, QSize pageSize, const QString& mark, const QFont& font) {
    TileParts parts;
    const int w = tile.width();
    const QPoint o = tile.topLeft();
    parts.tick = QRect(o + QPoint(1, 0), QSize(kButton, kButton));
    parts.title = QRect(o + QPoint(15, 2), QSize(std::max(1, w - 31), 13));
    parts.remove = QRect(o + QPoint(w - kButton, 0), QSize(kButton, kButton));
    const QSize s = fittedImageSize(w, tile.height(), pageSize.width(), pageSize.height());
    parts.picture = QRect(o + QPoint((w - s.width()) / 2, 18), s);
    if (!mark.isEmpty()) {
        const int button = 16;
        const int markWidth = std::max(1, w - 4 - button);
        const QFontMetrics metrics(markFont(font));
        // Measured at the width paint gives the text, the mark less 2 px on each side; the 10000
        // px box leaves room for any amount of wrapping.
        const int textHeight =
            metrics.boundingRect(QRect(0, 0, markWidth - 4, 10000), Qt::TextWordWrap, mark).height();
        // Capped at half the tile, so a long mark never covers the whole picture.
        const int markHeight = std::min(textHeight + 2, tile.height() / 2);
        const int top = tile.height() - 2 - markHeight;
        parts.mark = QRect(o + QPoint(2, top), QSize(markWidth, markHeight));
        parts.dismiss = QRect(o + QPoint(2 + markWidth, top), QSize(button, markHeight));
    }
    return parts;
}

GalleryDelegate::GalleryDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize GalleryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return tileSize_;
}

// Draws back to front in viewport coordinates between save and restore, so its pen, font and brush
// do not leak into the next tile.
void GalleryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QRect r = option.rect;
    const QPalette& pal = option.palette;
    const bool enabled = option.state & QStyle::State_Enabled;
    const QString mark = index.data(GalleryModel::MarkRole).toString();
    const QSize pageSize = index.data(GalleryModel::PageSizeRole).toSize();
    const TileParts parts = tileParts(r, pageSize, mark, option.font);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    painter->save();

    qDrawShadePanel(painter, r, pal, false, 1, &pal.brush(QPalette::Button));

    // The picture, at the size the store keeps it for; greyed while the gallery is disabled.
    const QImage picture = index.data(GalleryModel::ThumbnailRole).value<QImage>();
    if (!picture.isNull() && !parts.picture.isEmpty()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(parts.picture, picture);
        if (!enabled) {
            QColor veil = pal.color(QPalette::Window);
            veil.setAlpha(150);
            painter->fillRect(parts.picture, veil);
        }
    }

    QStyleOptionButton tick;
    tick.rect = parts.tick.adjusted(1, 1, -1, -1);
    tick.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) |
                 (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked
                      ? QStyle::State_On
                      : QStyle::State_Off);
    tick.palette = pal;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &tick, painter, option.widget);

    painter->fillRect(parts.title, pal.brush(QPalette::Base));
    painter->setFont(option.font);
    painter->setPen(pal.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QString title = index.data(Qt::DisplayRole).toString();
    // The start of a long title shows, as in the field that edits it.
    painter->drawText(parts.title.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(title, Qt::ElideRight, parts.title.width() - 2));

    // The light needs a repaint whenever the cursor moves within the tile, which the view requests
    // on every mouse move.
    if (option.state & QStyle::State_MouseOver) {
        const QPoint cursor = option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint();
        if (parts.remove.contains(cursor))
            qDrawShadePanel(painter, parts.remove, pal, false, 1);
    }
    painter->setPen(pal.color(QPalette::ButtonText));
    painter->drawText(parts.remove, Qt::AlignCenter, deleteGlyph_);

    // Text is inset 2 px on each side, the width tileParts measured; the band spans the mark and
    // the dismiss button alike.
    if (!parts.mark.isEmpty()) {
        painter->fillRect(parts.mark.united(parts.dismiss), kMarkBackground);
        painter->setPen(kMarkText);
        painter->setFont(markFont(option.font));
        painter->drawText(parts.mark.adjusted(2, 1, -2, -1),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, mark);
        painter->drawText(parts.dismiss, Qt::AlignCenter, QString(QChar(0x00D7)));
    }

    // The page the keyboard is on.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        painter->setPen(QPen(pal.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

// Each keystroke writes the title through TitleDraftRole, which sets it on the page without saving
// it. The persistent index follows the page through moves and turns invalid once the page is
// removed. The editor is the connection's context, so the connection ends with the editor.
QWidget* GalleryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("EditPage");
    edit->setFrame(false);
    edit->setToolTip("Page title (bookmark)");
    // Every change goes to the page at once, so a title survives its tile scrolling away.
    const QPersistentModelIndex page(index);
    connect(edit, &QLineEdit::textEdited, edit, [page](const QString& text) {
        if (page.isValid())
            const_cast<QAbstractItemModel*>(page.model())
                ->setData(page, text, GalleryModel::TitleDraftRole);
    });
    return edit;
}

void GalleryDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    const TileParts parts = tileParts(option.rect, index.data(GalleryModel::PageSizeRole).toSize(),
                                      {}, option.font);
    editor->setGeometry(parts.title);
}

// The view installs the delegate as its editors' filter. Return or Enter emits commitData alone,
// which stores the text as a finished edit through setModelData. Consuming the key keeps the base
// class from also closing the editor.
bool GalleryDelegate::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Saved, and still open for a correction.
            emit commitData(edit);
            edit->selectAll();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace qbx::ui
