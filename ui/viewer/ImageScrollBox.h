#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <string>

namespace qbx::ui {

// The page viewer's image area: one page file shown at a zoom, with scroll bars, panning and a
// rubber-band selection. Positions come in three kinds:
//  - view points: pixels of the visible area (mouse events);
//  - content points: view point + scroll position, on the zoomed picture; the scroll ranges are
//    the zoomed picture's width and height (a picture smaller than the view is centred);
//  - image pixels: pixels of the page file (the selection).
class ImageScrollBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode { FullPage, FitWidth, OneToOne, Percent };
    enum class MouseMode { None, Drag, RubberBand };

    explicit ImageScrollBox(QWidget* parent = nullptr);

    // Shows a page file: a ".tif" (any case) as a one-bit TIFF, anything else as a JPEG. Clears
    // the selection. Throws imaging::ImageError naming the file; the box is then empty.
    void load(const std::string& path);
    void clear();
    bool hasImage() const { return !image_.isNull(); }
    int imageWidth() const { return image_.width(); }
    int imageHeight() const { return image_.height(); }
    // The file's resolution in dots per inch, 0 when it records none.
    int xDpi() const { return xDpi_; }
    int yDpi() const { return yDpi_; }

    // The fitting modes follow the box's size; Percent keeps zoomPercent.
    ZoomMode zoomMode() const { return mode_; }
    void setZoomMode(ZoomMode mode);
    // The zoom in percent (100 = one image pixel per screen pixel), whatever the mode.
    double zoomPercent() const { return percent_; }
    // Switches to Percent mode at `percent` (clamped to 1 … 1000).
    void setZoomPercent(double percent);

    // Scroll ranges (the zoomed picture's size), positions and the visible area's size.
    int horzRange() const { return contentWidth_; }
    int vertRange() const { return contentHeight_; }
    int horzPosition() const;
    int vertPosition() const;
    void setHorzPosition(int position);
    void setVertPosition(int position);
    int viewWidth() const { return viewWidth_; }
    int viewHeight() const { return viewHeight_; }

    MouseMode mouseMode() const { return mouseMode_; }
    // Changing the mode drops the selection. The cursor is the caller's (setViewCursor).
    void setMouseMode(MouseMode mode);
    void setViewCursor(const QCursor& cursor);

    // The rubber band in image pixels: left and top inclusive, right and bottom exclusive,
    // always inside the picture. Empty when nothing is selected.
    bool hasSelection() const { return !selection_.isEmpty(); }
    QRect selection() const { return selection_; }
    void clearSelection();

    // The image pixel under a view point (may lie outside the picture).
    QPointF toImage(QPoint viewPoint) const;
    // The view point of an image pixel's top-left corner.
    QPoint toView(QPointF imagePoint) const;

signals:
    // After every change of zoomPercent.
    void zoomChanged(double percent);
    // Whenever the rubber band appears, changes or goes.
    void selectionChanged();
    // A mouse button was released over the image; `at` is a content point.
    void mouseReleased(Qt::MouseButton button, QPoint at);
    // The wheel turned `steps` notches (up: positive) with Ctrl held, over the view point `at`.
    // The plain wheel scrolls the picture instead.
    void wheelZoom(int steps, QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Works out the scale, the scroll bars and the ranges from the mode and the box's size.
    void relayout();
    double scale() const { return percent_ / 100.0; }
    QPoint offset() const; // view point of the picture's top-left corner
    QRect selectionFrom(QPointF a, QPointF b) const;
    void setSelection(const QRect& rect);

    QImage image_;
    QImage scaledCache_; // the picture at the current zoom, when that is below 100 %
    int xDpi_ = 0;
    int yDpi_ = 0;
    ZoomMode mode_ = ZoomMode::FullPage;
    double percent_ = 100.0;
    double manualPercent_ = 100.0;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
    bool inRelayout_ = false;

    MouseMode mouseMode_ = MouseMode::Drag;
    QCursor viewCursor_;
    bool pressed_ = false;
    QPoint pressPoint_;
    QPoint pressScroll_;
    QPointF anchor_;
    QRect selection_;
    int zoomWheelAngle_ = 0; // eighths of a degree of Ctrl+wheel not yet a whole notch
};

} // namespace qbx::ui
