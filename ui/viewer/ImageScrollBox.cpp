/*
 * Shows one page file as a QImage scaled to a zoom, with its own scroll bars, panning, a
 * rubber-band selection and Ctrl+wheel notches. Every change of picture, zoom mode, percent or box
 * size goes through relayout, which works out the scale, decides both scroll bars and sets their
 * ranges. After that, percent_ drives scale(), and offset(), toImage and toView convert between
 * view points, content points and image pixels using it and the scroll positions. Painting uses
 * scaledCache_ below 100 % and a converted visible part at or above it. The mouse handlers share a
 * press state from press through move to release.
 */
#include "ui/viewer/ImageScrollBox.h"

#include "ui/pages/ImageConvert.h"

#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/TiffFile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qbx::ui {

namespace {

// Looks at the text after the last dot, lower-cased: "scan.TIFF" and "a.tif" match, while "a.jpg"
// and a name with no dot do not.
bool isTiffName(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".tif" || ext == ".tiff";
}

} // namespace

ImageScrollBox::ImageScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(false);
}

void ImageScrollBox::load(const std::string& path) {
    // Clearing first drops the old selection and cache, so if a read below throws, the box is left
    // empty.
    clear();
    imaging::Image picture = isTiffName(path) ? imaging::readTiff(path) : imaging::readJpeg(path);
    xDpi_ = picture.dpi();
    yDpi_ = picture.dpiY();
    image_ = toQImage(picture);
    relayout();
}

void ImageScrollBox::clear() {
    image_ = {};
    // The cache must go here as well: relayout drops it only when the zoomed size changes, so a
    // new picture of the same size would otherwise be painted from the old one.
    scaledCache_ = {};
    xDpi_ = yDpi_ = 0;
    clearSelection();
    relayout();
}

void ImageScrollBox::setZoomMode(ZoomMode mode) {
    mode_ = mode;
    relayout();
}

void ImageScrollBox::setZoomPercent(double percent) {
    mode_ = ZoomMode::Percent;
    // For example, 0.5 becomes 1 and 5000 becomes 1000; the mode switches to Percent even when the
    // value is unchanged.
    manualPercent_ = std::clamp(percent, 1.0, 1000.0);
    relayout();
}

int ImageScrollBox::horzPosition() const {
    return horizontalScrollBar()->value();
}
int ImageScrollBox::vertPosition() const {
    return verticalScrollBar()->value();
}
void ImageScrollBox::setHorzPosition(int position) {
    horizontalScrollBar()->setValue(position);
}
void ImageScrollBox::setVertPosition(int position) {
    verticalScrollBar()->setValue(position);
}

void ImageScrollBox::setMouseMode(MouseMode mode) {
    // The selection goes only on a real change of mode. The press state is always reset, so a drag
    // under way ends here.
    if (mode != mouseMode_)
        clearSelection();
    mouseMode_ = mode;
    pressed_ = false;
}

void ImageScrollBox::setViewCursor(const QCursor& cursor) {
    viewCursor_ = cursor;
    viewport()->setCursor(cursor);
}

void ImageScrollBox::clearSelection() {
    setSelection({});
}

void ImageScrollBox::setSelection(const QRect& rect) {
    // An equal rectangle returns early, so moving the mouse within one image pixel emits no
    // selectionChanged.
    if (rect == selection_)
        return;
    selection_ = rect;
    viewport()->update();
    emit selectionChanged();
}

void ImageScrollBox::relayout() {
    // Changing scroll bars can send events back into this box; a call made while one is already
    // running returns at once.
    if (inRelayout_)
        return;
    inRelayout_ = true;
    // The scroll bars are decided here rather than left to the area, which decides them a turn
    // of the event loop later: Zoom reads the new ranges at once.
    const int areaWidth = std::max(0, width() - 2 * frameWidth());
    // The whole inside of the frame is measured, not the viewport: the space taken by the scroll
    // bars is subtracted below, once they are decided.
    const int areaHeight = std::max(0, height() - 2 * frameWidth());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const double w = image_.width();
    const double h = image_.height();

    double s = 1.0;
    if (!image_.isNull()) {
        switch (mode_) {
        case ZoomMode::FullPage:
            // The smaller ratio fits both sides. An 800×600 area and a 1600×2400 image give
            // min(0.5, 0.25) = 0.25.
            s = std::min(areaWidth / w, areaHeight / h);
            break;
        case ZoomMode::FitWidth:
            // If the fitted height overflows, a vertical bar will appear, so the width is fitted
            // again without it. With an 800×600 area, a 16-pixel bar and a 1600×2400 image, 0.5
            // gives 1200 > 600, so s = 784 / 1600 = 0.49.
            s = areaWidth / w;
            if (h * s > areaHeight)
                s = std::max(1, areaWidth - bar) / w;
            break;
        case ZoomMode::OneToOne:
            s = 1.0;
            break;
        case ZoomMode::Percent:
            s = manualPercent_ / 100.0;
            break;
        }
        // An area of zero width or height gives 0 here.
        if (!(s > 0))
            s = 1.0; // a box not laid out yet
    }
    // Percent mode reports the typed figure exactly, not a value recomputed from s.
    const double percent = mode_ == ZoomMode::Percent ? manualPercent_ : s * 100.0;
    // At least one pixel each way, so even the smallest zoom leaves something to paint.
    contentWidth_ = image_.isNull() ? 0 : std::max(1, int(std::lround(w * s)));
    contentHeight_ = image_.isNull() ? 0 : std::max(1, int(std::lround(h * s)));

    // One bar takes room from the other direction. Content of 790×595 in an 800×600 area with a
    // 16-pixel bar needs neither; at 810×595 the horizontal bar leaves 584 rows, so the vertical
    // bar is needed too.
    bool needH = contentWidth_ > areaWidth;
    bool needV = contentHeight_ > areaHeight;
    if (needH && !needV)
        needV = contentHeight_ > areaHeight - bar;
    if (needV && !needH)
        needH = contentWidth_ > areaWidth - bar;
    viewWidth_ = std::max(0, areaWidth - (needV ? bar : 0));
    viewHeight_ = std::max(0, areaHeight - (needH ? bar : 0));
    setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The range is how far the content can move: 1600 wide content in a 784-pixel view scrolls
    // from 0 to 816.
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth_ - viewWidth_));
    horizontalScrollBar()->setPageStep(std::max(1, viewWidth_));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewHeight_));
    verticalScrollBar()->setPageStep(std::max(1, viewHeight_));
    verticalScrollBar()->setSingleStep(20);

    // The shrunk copy stays valid only while the zoomed size is unchanged.
    if (scaledCache_.width() != contentWidth_ || scaledCache_.height() != contentHeight_)
        scaledCache_ = {};
    viewport()->update();
    inRelayout_ = false;
    // Emitted after the flag is cleared, so a slot that changes the zoom in turn gets a full
    // relayout.
    if (percent != percent_) {
        percent_ = percent;
        emit zoomChanged(percent_);
    }
}

QPoint ImageScrollBox::offset() const {
    // Content narrower than the view is centred (view 800, content 600 gives x = 100); otherwise
    // the picture moves left by the scroll position.
    const int x = contentWidth_ < viewWidth_ ? (viewWidth_ - contentWidth_) / 2 : -horzPosition();
    const int y =
        contentHeight_ < viewHeight_ ? (viewHeight_ - contentHeight_) / 2 : -vertPosition();
    return {x, y};
}

// Uses scale() rather than the rounded content size. With offset 100 and scale 0.5, view x 300
// gives image x 400.
QPointF ImageScrollBox::toImage(QPoint viewPoint) const {
    const QPoint o = offset();
    return {(viewPoint.x() - o.x()) / scale(), (viewPoint.y() - o.y()) / scale()};
}

QPoint ImageScrollBox::toView(QPointF imagePoint) const {
    const QPoint o = offset();
    return {int(std::lround(imagePoint.x() * scale())) + o.x(),
            int(std::lround(imagePoint.y() * scale())) + o.y()};
}

void ImageScrollBox::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter p(viewport());
    const QPoint o = offset();
    const QRect target(o, QSize(contentWidth_, contentHeight_));
    // Only the part of the picture inside the viewport is drawn.
    const QRect visible = target & viewport()->rect();
    if (visible.isEmpty())
        return;
    if (scale() < 1.0) {
        // Shrunk once per zoom, smoothed, so a one-bit page stays legible when it is small.
        if (scaledCache_.isNull())
            scaledCache_ = image_.scaled(contentWidth_, contentHeight_, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
        // The source rectangle is the visible area moved into content coordinates, so the cached
        // picture is cut rather than redrawn whole.
        p.drawImage(visible.topLeft(), scaledCache_, visible.translated(-o));
    } else {
        // Only the visible part is converted and enlarged: a whole page would be converted at
        // every paint otherwise.
        const double s = scale();
        // The visible area in image pixels, widened outward to whole pixels and cut to the image.
        // At s = 2 with o.x = −301, view x 0 maps to 150.5, the source starts at 150, and it is
        // drawn from view x −1, where the clip trims it.
        const QRect source = QRectF((visible.x() - o.x()) / s, (visible.y() - o.y()) / s,
                                    visible.width() / s, visible.height() / s)
                                 .toAlignedRect() &
                             image_.rect();
        const QImage part = image_.copy(source).convertToFormat(QImage::Format_RGB32);
        const QRectF at(o.x() + source.x() * s, o.y() + source.y() * s, source.width() * s,
                        source.height() * s);
        p.setClipRect(visible);
        p.drawImage(at, part);
        p.setClipping(false);
    }
    if (hasSelection()) {
        // The band runs from the selection's top-left corner to the corner just past its right and
        // bottom pixels; the −1 keeps the outline inside that span.
        const QRect band(toView(selection_.topLeft()),
                         toView(QPointF(selection_.right() + 1, selection_.bottom() + 1)));
        const QRect shown = band.adjusted(0, 0, -1, -1);
        // A solid white line under black dashes keeps the outline visible on both dark and light
        // pages.
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(shown);
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawRect(shown);
    }
}

void ImageScrollBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ImageScrollBox::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    relayout();
}

// offset() reads the scroll values at paint time, so a full repaint is all a scroll needs.
void ImageScrollBox::scrollContentsBy(int, int) {
    viewport()->update();
}

QRect ImageScrollBox::selectionFrom(QPointF a, QPointF b) const {
    // Coordinates are floored and held to 0 … width or height, with the edge allowed as the
    // exclusive end.
    auto clampX = [&](double x) { return std::clamp(int(std::floor(x)), 0, image_.width()); };
    auto clampY = [&](double y) { return std::clamp(int(std::floor(y)), 0, image_.height()); };
    const int l = std::min(clampX(a.x()), clampX(b.x()));
    const int r = std::max(clampX(a.x()), clampX(b.x()));
    const int t = std::min(clampY(a.y()), clampY(b.y()));
    const int bt = std::max(clampY(a.y()), clampY(b.y()));
    // For a = (10.7, 5.2) and b = (3.1, 20.9): l = 3, r = 10, t = 5, bt = 20, giving QRect(3, 5)
    // to (9, 19), 7×15 pixels. A zero-width or zero-height band gives an empty rectangle.
    if (r <= l || bt <= t)
        return {};
    return QRect(QPoint(l, t), QPoint(r - 1, bt - 1));
}

void ImageScrollBox::mousePressEvent(QMouseEvent* event) {
    if (image_.isNull() || event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    pressPoint_ = event->position().toPoint();
    // The scroll at the press is kept so a drag moves relative to where it began, not to each
    // step.
    pressScroll_ = {horzPosition(), vertPosition()};
    if (mouseMode_ == MouseMode::Drag) {
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else if (mouseMode_ == MouseMode::RubberBand) {
        // The anchor is in image pixels, so scrolling during the drag does not move it.
        anchor_ = toImage(pressPoint_);
        clearSelection();
    }
}

void ImageScrollBox::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPoint at = event->position().toPoint();
    if (mouseMode_ == MouseMode::Drag) {
        // The picture follows the pointer: moving 50 pixels right lowers the scroll by 50, and the
        // scroll bar keeps the value within its range.
        setHorzPosition(pressScroll_.x() - (at.x() - pressPoint_.x()));
        setVertPosition(pressScroll_.y() - (at.y() - pressPoint_.y()));
    } else if (mouseMode_ == MouseMode::RubberBand) {
        setSelection(selectionFrom(anchor_, toImage(at)));
    }
}

void ImageScrollBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Only a left release that follows a left press finishes a pan or a band.
    if (pressed_ && event->button() == Qt::LeftButton) {
        pressed_ = false;
        if (mouseMode_ == MouseMode::Drag)
            viewport()->setCursor(viewCursor_);
        else if (mouseMode_ == MouseMode::RubberBand)
            setSelection(selectionFrom(anchor_, toImage(at)));
    }
    // Emitted for any button and in every mouse mode whenever a picture is shown, with the view
    // point turned into a content point.
    if (!image_.isNull())
        emit mouseReleased(event->button(), at + QPoint(horzPosition(), vertPosition()));
}

void ImageScrollBox::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // A notch is 120; a fine-grained wheel or touchpad adds up to whole notches.
        zoomWheelAngle_ += event->angleDelta().y();
        // Integer division truncates toward zero: two 60s make one step up, and −200 gives −1 step
        // with −80 kept for the next turn.
        const int steps = zoomWheelAngle_ / 120;
        zoomWheelAngle_ -= steps * 120;
        if (steps != 0 && !image_.isNull())
            emit wheelZoom(steps, event->position().toPoint());
        // Accepted even when no whole notch has built up, so a Ctrl+wheel turn never scrolls.
        event->accept();
        return;
    }
    // A plain wheel turn throws away any partial Ctrl turn.
    zoomWheelAngle_ = 0;
    // The scroll bars take it (three steps a notch, sideways for a horizontal wheel), hidden
    // or not.
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace qbx::ui
