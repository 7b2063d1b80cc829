/*
 * Shows one page of the page store at a time, with zoom, pan, crop selection, page stepping and a
 * choice between the colour file and its mono .tif twin. ShowPic picks the page and runs the
 * dialog. Every button, the zoom list and the title field go through act, which catches errors,
 * shows them through report and always ends with commonTail to refresh the page number, arrows and
 * mouse tool. The step zooms walk kZoomSteps through zoomIndex_, and matchZoomIndex realigns that
 * index whenever a fitting zoom sets the percent. Typed titles go to the store at once and are
 * marked dirty; commitTitle saves them before the page changes, turns, is cropped or the dialog
 * closes.
 */
#include "ui/viewer/TFrmView.h"

#include "ui/shell/TFrmMain.h"
#include "ui/viewer/ImageScrollBox.h"

#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/PageStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace qbx::ui {

namespace {

// The step zooms in percent; zoomStep maps indexes from kMinZoomIndex upward onto this table.
constexpr std::array<int, 11> kZoomSteps = {10, 20, 30, 40, 50, 75, 100, 125, 150, 175, 200};

constexpr const char* kCropQuestion =
    "Crop to selection?  All areas outside the selection will be permanently lost.";

// Must stay in the order of CBXZoom's items, because the combo's current index is compared against
// these values.
enum ZoomChoice { FitToPage, FitWidth, OneToOne, ManualZoom };

// The magnifying glass of the zoom tool and its button: a lens with a plus and a handle.
QPixmap magnifier(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is drawn on a 32-unit grid: at size 32 one unit is one pixel.
    const double u = size / 32.0;
    const QPointF centre(12 * u, 12 * u);
    const double radius = 8.5 * u;
    p.setPen(QPen(Qt::black, 5 * u, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn first so the lens covers its inner end.
    p.drawLine(QPointF(18.5 * u, 18.5 * u), QPointF(29 * u, 29 * u));
    p.setPen(QPen(Qt::white, 4 * u));
    p.setBrush(Qt::white);
    // A white ring one unit wider than the lens keeps it readable on a dark background.
    p.drawEllipse(centre, radius + u, radius + u);
    p.setPen(QPen(Qt::black, 2 * u));
    p.setBrush(QColor(235, 245, 255));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(Qt::black, 2 * u, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(centre.x() - 4.5 * u, centre.y()),
               QPointF(centre.x() + 4.5 * u, centre.y()));
    p.drawLine(QPointF(centre.x(), centre.y() - 4.5 * u),
               QPointF(centre.x(), centre.y() + 4.5 * u));
    return pixmap;
}

// Button glyphs for the pan and selection tools.
QIcon panIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2.5));
    p.drawLine(16, 4, 16, 28);
    p.drawLine(4, 16, 28, 16);
    p.setBrush(Qt::black);
    // One arrowhead pointing up is drawn four times, rotated a quarter turn each time about the
    // centre (16, 16).
    for (int turn = 0; turn < 4; ++turn) {
        QPainterPath head;
        head.moveTo(16, 1);
        head.lineTo(11, 8);
        head.lineTo(21, 8);
        head.closeSubpath();
        p.save();
        p.translate(16, 16);
        p.rotate(90 * turn);
        p.translate(-16, -16);
        p.drawPath(head);
        p.restore();
    }
    return QIcon(pixmap);
}

QIcon selectIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 2, Qt::DashLine));
    p.drawRect(5, 7, 22, 18);
    return QIcon(pixmap);
}

} // namespace

QCursor zoomCursor() {
    // The hot spot (12, 12) is the lens centre at size 32, where u is 1.
    return QCursor(magnifier(32), 12, 12);
}

int TFrmView::zoomStep(int index) {
    // Out-of-range indexes give the nearest end step: one past kMaxZoomIndex, as matchZoomIndex
    // can set, still gives 200.
    return kZoomSteps[std::size_t(std::clamp(index, kMinZoomIndex, kMaxZoomIndex) - kMinZoomIndex)];
}

TFrmView::TFrmView(pages::PageStore& store, Prompts& prompts, QWidget* parent)
    : QDialog(parent), store_(store), prompts_(prompts), zoomCursor_(zoomCursor()) {
    buildControls();
    // Sets the page label, the arrows and the pan tool's mouse mode before the dialog is first
    // shown.
    commonTail();
}

TFrmView::~TFrmView() = default;

void TFrmView::buildControls() {
    setObjectName("FrmView");
    setWindowTitle("View image");
    setMinimumSize(600, 400);
    setSizeGripEnabled(true);

    // Returns the widget, so each control is created and named in one expression.
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(name);
        return widget;
    };
    BtnMinus = named(new QPushButton("-", this), "BtnMinus");
    LblViewSize = named(new QLabel("100%", this), "LblViewSize");
    BtnPlus = named(new QPushButton("+", this), "BtnPlus");
    for (QPushButton* b : {BtnMinus, BtnPlus}) {
        b->setFixedWidth(b->sizeHint().height() + 4);
        // Not auto-default, so a focused button does not take Enter from Close, which is the
        // default button.
        b->setAutoDefault(false);
    }
    BtnMinus->setToolTip("Zoom out");
    BtnPlus->setToolTip("Zoom in");
    // Wide enough for "1000%", so the bar does not shift as the figure changes.
    LblViewSize->setMinimumWidth(LblViewSize->fontMetrics().horizontalAdvance("1000%"));
    LblViewSize->setAlignment(Qt::AlignCenter);

    BtnHand = named(new QToolButton(this), "BtnHand");
    BtnZoom = named(new QToolButton(this), "BtnZoom");
    BtnSelect = named(new QToolButton(this), "BtnSelect");
    BtnHand->setIcon(panIcon());
    BtnZoom->setIcon(QIcon(magnifier(32)));
    BtnSelect->setIcon(selectIcon());
    BtnHand->setToolTip("Move the page with the mouse");
    BtnZoom->setToolTip("Zoom in with the left button, out with the right");
    BtnSelect->setToolTip("Select an area to crop");
    auto* tools = new QButtonGroup(this);
    for (QToolButton* b : {BtnHand, BtnZoom, BtnSelect}) {
        b->setCheckable(true);
        b->setIconSize(QSize(20, 20));
        tools->addButton(b);
    }
    // One tool is checked at a time; commonTail reads which one to set the mouse mode.
    tools->setExclusive(true);
    BtnHand->setChecked(true);

    BtNCrop = named(new QPushButton("Crop to selected", this), "BtNCrop");
    // Enabled only by selectionChanged, once a band exists.
    BtNCrop->setEnabled(false);
    BtNCrop->setAutoDefault(false);

    CBXZoom = named(new QComboBox(this), "CBXZoom");
    CBXZoom->addItems({"Fit to page", "Fit width", "100%", "Manual zoom"});
    // Matches the box's starting mode, FullPage.
    CBXZoom->setCurrentIndex(FitToPage);

    LblPage = named(new QLabel("Page title:", this), "LblPage");
    EditPage = named(new QLineEdit(this), "EditPage");
    EditPage->setFrame(false);
    LblPage->setBuddy(EditPage);
    CHBSelect = named(new QCheckBox("Include in PDF", this), "CHBSelect");

    BtnBack = named(new QPushButton(this), "BtnBack");
    BtnForward = named(new QPushButton(this), "BtnForward");
    BtnBack->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    BtnForward->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    BtnBack->setToolTip("Previous page");
    BtnForward->setToolTip("Next page");
    for (QPushButton* b : {BtnBack, BtnForward})
        b->setAutoDefault(false);
    LblPageNo = named(new QLabel(this), "LblPageNo");
    LblPageNo->setAlignment(Qt::AlignCenter);

    RBTColor = named(new QRadioButton("Color (JPeg)", this), "RBTColor");
    RBTMono = named(new QRadioButton("Mono (TIF)", this), "RBTMono");
    RBTColor->setChecked(true);

    BtnClose = named(new QPushButton("Close", this), "BtnClose");
    BtnClose->setDefault(true);

    Image1a = named(new ImageScrollBox(this), "Image1a");
    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusText = named(new QLabel(StatusBar1), "StatusText");
    StatusBar1->addWidget(StatusText, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(BtnMinus);
    top->addWidget(LblViewSize);
    top->addWidget(BtnPlus);
    top->addSpacing(12);
    top->addWidget(BtnHand);
    top->addWidget(BtnZoom);
    top->addWidget(BtnSelect);
    top->addSpacing(12);
    top->addWidget(BtNCrop);
    top->addSpacing(12);
    top->addWidget(CBXZoom);
    top->addStretch(1);
    top->addWidget(BtnClose);

    auto* second = new QHBoxLayout;
    second->addWidget(LblPage);
    second->addWidget(EditPage, 1);
    second->addSpacing(12);
    second->addWidget(CHBSelect);
    second->addSpacing(12);
    second->addWidget(BtnBack);
    second->addWidget(LblPageNo);
    second->addWidget(BtnForward);
    second->addSpacing(12);
    second->addWidget(RBTColor);
    second->addWidget(RBTMono);

    auto* bars = new QVBoxLayout;
    bars->setContentsMargins(6, 6, 6, 4);
    bars->addLayout(top);
    bars->addLayout(second);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(bars);
    root->addWidget(Image1a, 1);
    root->addWidget(StatusBar1);

    // The screen less 100 pixels each way, centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(std::max(600, area.width() - 100), std::max(400, area.height() - 100));
        // Centres the window in the available area after the resize.
        move(area.center() - rect().center());
    }

    // Each button's click reaches act with the button itself as the source.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             BtnMinus, BtnPlus, BtnHand, BtnZoom, BtnSelect, BtNCrop, CHBSelect, BtnBack,
             BtnForward, RBTColor, RBTMono, BtnClose})
        connect(b, &QAbstractButton::clicked, this, [this, b] { act(b); });
    // textEdited fires only for typing, not for setText, so showing a page's title does not mark
    // it dirty.
    connect(EditPage, &QLineEdit::textEdited, this, [this] { act(EditPage); });
    connect(EditPage, &QLineEdit::editingFinished, this, [this] {
        try {
            // Runs when the field loses focus or Enter is pressed; errors are shown, not thrown
            // out of the slot.
            commitTitle();
        } catch (const std::exception& e) {
            report(e);
        }
    });
    // activated fires only for a user choice, so Zoom's setCurrentIndex(ManualZoom) does not call
    // zoomModeChosen.
    connect(CBXZoom, &QComboBox::activated, this, [this] { act(CBXZoom); });
    connect(Image1a, &ImageScrollBox::zoomChanged, this, [this](double percent) {
        LblViewSize->setText(QString::number(std::lround(percent)) + "%");
        // A fitting zoom follows the window's size; the steps continue from where it is.
        if (Image1a->zoomMode() != ImageScrollBox::ZoomMode::Percent)
            matchZoomIndex();
    });
    connect(Image1a, &ImageScrollBox::selectionChanged, this,
            [this] { BtNCrop->setEnabled(Image1a->hasSelection()); });
    connect(Image1a, &ImageScrollBox::mouseReleased, this, &TFrmView::zoomToolReleased);
    connect(Image1a, &ImageScrollBox::wheelZoom, this, &TFrmView::zoomAtPointer);
    buildKeys();
}

void TFrmView::buildKeys() {
    // Window shortcuts. The title field claims the keys it edits with (Left, Right, Home, End,
    // and every key that types, + and - among them) while it has the focus, so those act on
    // the page only elsewhere; PgUp and PgDn turn the page from anywhere. Up and Down stay with
    // the picture, which scrolls.
    auto key = [this](const QKeySequence& sequence, auto run) {
        // The shortcut is owned by the dialog and acts while any of its widgets has the focus.
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, run);
    };
    for (const QKeySequence& k : {QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_Right)})
        key(k, [this] { goToPage(current_ + 1); });
    for (const QKeySequence& k : {QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::Key_Left)})
        key(k, [this] { goToPage(current_ - 1); });
    key(QKeySequence(Qt::Key_Home), [this] { goToPage(1); });
    // goToPage clamps, so End on an empty store does nothing.
    key(QKeySequence(Qt::Key_End), [this] { goToPage(store_.count()); });
    // The page menu's quarter turns, for the page shown.
    key(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { turnPage(90); });
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] { turnPage(270); });
    for (const QKeySequence& k : {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
                                  QKeySequence(QKeySequence::ZoomIn)})
        key(k, [this] {
            // Checking the button makes a key stop at the end of the steps just as the button
            // does.
            if (BtnPlus->isEnabled())
                act(BtnPlus);
        });
    for (const QKeySequence& k : {QKeySequence(Qt::Key_Minus), QKeySequence(QKeySequence::ZoomOut)})
        key(k, [this] {
            if (BtnMinus->isEnabled())
                act(BtnMinus);
        });
}

void TFrmView::ShowPic(const std::string& colourFile, int position) {
    // An empty store shows nothing and leaves the dialog closed.
    if (store_.count() == 0)
        return;
    // The position is 1-based: 0 becomes 1, and anything past the count becomes the last page.
    current_ = std::clamp(position, 1, store_.count());
    colourFile_ = colourFile;
    layout()->activate(); // the fitting zooms need the image area's size
    loadShownFile();
    showPageState();
    // Run after loading so the steps start from the fitting zoom the new picture got.
    matchZoomIndex();
    commonTail();
    // runWindow, when set, runs the dialog instead of the modal exec.
    if (runWindow)
        runWindow(*this);
    else
        exec();
}

void TFrmView::act(QObject* source) {
    try {
        // The store is 0-based while current_ counts from 1.
        const int index = current_ - 1;
        if (source == BtnMinus || source == BtnPlus) {
            // The point is the centre of the view in content coordinates, so the step keeps that
            // spot in the middle.
            Zoom(source == BtnPlus ? +1 : -1,
                 QPoint(Image1a->horzPosition() + Image1a->viewWidth() / 2,
                        Image1a->vertPosition() + Image1a->viewHeight() / 2));
        } else if (source == BtnClose) {
            close();
        } else if (source == CHBSelect) {
            store_.setSelected(index, CHBSelect->isChecked());
            // Tells the main window the page selection changed, when it is listening.
            if (pagesChanged)
                pagesChanged();
        } else if (source == EditPage) {
            store_.setTitle(index, EditPage->text().toStdString());
            titleDirty_ = true;
        } else if (source == BtnBack || source == BtnForward || source == RBTColor ||
                   source == RBTMono) {
            // The radio buttons step by 0: the same page is loaded again in the chosen format.
            stepPage(source == BtnBack ? -1 : source == BtnForward ? +1 : 0);
        } else if (source == CBXZoom) {
            zoomModeChosen(CBXZoom->currentIndex());
        } else if (source == BtNCrop) {
            cropToSelection();
        }
    } catch (const std::exception& e) {
        report(e);
    }
    // Runs after a failure too, so the arrows and tool always match current_.
    commonTail();
}

void TFrmView::commonTail() {
    const int count = store_.count();
    LblPageNo->setText(QString("Page %1/%2").arg(current_).arg(count));
    BtnBack->setEnabled(current_ > 1);
    BtnForward->setEnabled(current_ < count);
    // The zoom tool uses mouse mode None, so clicks only produce mouseReleased, which
    // zoomToolReleased handles.
    if (BtnZoom->isChecked()) {
        Image1a->setMouseMode(ImageScrollBox::MouseMode::None);
        Image1a->setViewCursor(zoomCursor_);
    } else if (BtnSelect->isChecked()) {
        Image1a->setMouseMode(ImageScrollBox::MouseMode::RubberBand);
        Image1a->setViewCursor(Qt::CrossCursor);
    } else {
        Image1a->setMouseMode(ImageScrollBox::MouseMode::Drag);
        Image1a->setViewCursor(Qt::OpenHandCursor);
    }
}

void TFrmView::stepPage(int delta) {
    // Committed first, because current_ changes below and the title belongs to the page being
    // left.
    commitTitle();
    current_ = std::clamp(current_ + delta, 1, std::max(1, store_.count()));
    // The colour file comes from the store; the mono radio turns it into the twin's name in
    // shownFile.
    colourFile_ = store_.page(current_ - 1).fileName;
    const int h = Image1a->horzPosition();
    const int v = Image1a->vertPosition();
    loadShownFile();
    showPageState();
    // The old scroll positions are put back, and the scroll bars clamp them to the new page's
    // ranges.
    Image1a->setHorzPosition(h);
    Image1a->setVertPosition(v);
}

void TFrmView::goToPage(int position) {
    position = std::clamp(position, 1, std::max(1, store_.count()));
    // Clamping first means a jump past either end lands on that end, and a jump to the page shown
    // does nothing.
    if (position == current_ || store_.count() == 0)
        return;
    try {
        stepPage(position - current_);
    } catch (const std::exception& e) {
        report(e);
    }
    commonTail();
}

void TFrmView::turnPage(int angle) {
    try {
        // The page is read again below, title included: a title typed here must be stored first.
        commitTitle();
        store_.RotatePage(current_ - 1, angle);
        loadShownFile();
        showPageState();
    } catch (const std::exception& e) {
        report(e);
    }
    commonTail();
}

void TFrmView::zoomAtPointer(int steps, QPoint at) {
    // The zoom buttons' enabled state marks the ends of the steps; a notch past an end is ignored.
    if ((steps > 0 && !BtnPlus->isEnabled()) || (steps < 0 && !BtnMinus->isEnabled()))
        return;
    // The image pixel under the pointer is taken before the zoom changes.
    const QPointF under = Image1a->toImage(at);
    CBXZoom->setCurrentIndex(ManualZoom);
    zoomIndex_ = std::clamp(zoomIndex_ + steps, kMinZoomIndex, kMaxZoomIndex);
    enableZoomButtons();
    Image1a->setZoomPercent(zoomStep(zoomIndex_));
    // The scroll that brings that image point back under the pointer (a picture smaller than
    // the view is centred instead, and the scroll bars stop at their ends).
    const QPoint now = Image1a->toView(under);
    // For example, if the pointer is at view x 200 and that pixel now lands at view x 350, the
    // scroll grows by 150.
    Image1a->setHorzPosition(Image1a->horzPosition() + now.x() - at.x());
    Image1a->setVertPosition(Image1a->vertPosition() + now.y() - at.y());
}

void TFrmView::zoomModeChosen(int index) {
    switch (index) {
    case FitToPage:
        Image1a->setZoomMode(ImageScrollBox::ZoomMode::FullPage);
        break;
    case FitWidth:
        Image1a->setZoomMode(ImageScrollBox::ZoomMode::FitWidth);
        break;
    case OneToOne:
        Image1a->setZoomMode(ImageScrollBox::ZoomMode::OneToOne);
        break;
    default:
        break; // "Manual zoom" is where the step buttons leave the zoom
    }
    // After a fitting mode is set, the steps continue from its percent; "Manual zoom" leaves the
    // index where the percent puts it.
    matchZoomIndex();
}

void TFrmView::Zoom(int delta, QPoint point) {
    // The point's share of the zoomed picture is kept. Point x 400 of a 1600 range is 0.25; at a
    // new range of 3200 with an 800 view, the scroll becomes (3200 − 800) × 0.25 = 600.
    const double hShare = Image1a->horzRange() > 0 ? double(point.x()) / Image1a->horzRange() : 0;
    const double vShare = Image1a->vertRange() > 0 ? double(point.y()) / Image1a->vertRange() : 0;
    CBXZoom->setCurrentIndex(ManualZoom);
    // Switching to "Manual zoom" through setCurrentIndex does not fire activated, so the fitting
    // mode is left only by setZoomPercent below.
    zoomIndex_ = std::clamp(zoomIndex_ + delta, kMinZoomIndex, kMaxZoomIndex);
    enableZoomButtons();
    Image1a->setZoomPercent(zoomStep(zoomIndex_));
    Image1a->setHorzPosition(
        int(std::lround((Image1a->horzRange() - Image1a->viewWidth()) * hShare)));
    Image1a->setVertPosition(
        int(std::lround((Image1a->vertRange() - Image1a->viewHeight()) * vShare)));
}

void TFrmView::zoomToolReleased(Qt::MouseButton button, QPoint at) {
    if (!BtnZoom->isChecked())
        return;
    // `at` is already a content point, as Zoom expects; the left button zooms in and the right
    // button zooms out.
    if (button == Qt::LeftButton && BtnPlus->isEnabled())
        Zoom(+1, at);
    else if (button == Qt::RightButton && BtnMinus->isEnabled())
        Zoom(-1, at);
}

void TFrmView::matchZoomIndex() {
    // Above the last step the index stands one past it, so the first step down is the last.
    const double percent = Image1a->zoomPercent();
    int index = kMinZoomIndex;
    // Finds the first step at or above the percent, with a small tolerance for rounding. 49 gives
    // the 50 step, 100 gives the 100 step (so + goes to 125), and 250 runs one past the last step.
    while (index <= kMaxZoomIndex && zoomStep(index) < percent - 1e-9)
        ++index;
    zoomIndex_ = index;
    enableZoomButtons();
}

void TFrmView::enableZoomButtons() {
    BtnMinus->setEnabled(zoomIndex_ > kMinZoomIndex);
    // At one past the last step only Minus is enabled.
    BtnPlus->setEnabled(zoomIndex_ < kMaxZoomIndex);
}

std::string TFrmView::shownFile() const {
    // Mono shows the .tif beside the colour file; colourFile_ always holds the colour name.
    return RBTMono->isChecked() ? pages::withExtension(colourFile_, ".tif") : colourFile_;
}

void TFrmView::loadShownFile() {
    try {
        if (RBTMono->isChecked())
            store_.ensureTwins({colourFile_}); // it may still be being made
        Image1a->load(shownFile());
    } catch (const std::exception& e) {
        // The caption and status are refreshed even after a failed load, so they describe the
        // empty box rather than the previous page.
        showCaptionAndStatus();
        report(e);
        return;
    }
    showCaptionAndStatus();
}

void TFrmView::showCaptionAndStatus() {
    QString caption = "Page: ";
    const int w = Image1a->imageWidth();
    const int h = Image1a->imageHeight();
    const int xDpi = Image1a->xDpi();
    const int yDpi = Image1a->yDpi();
    // Size in inches from pixels and dpi, shown only when the file records both values: 1700 ×
    // 2200 pixels at 200 dpi reads 8.5" x 11.0", 200dpi.
    if (xDpi != 0 && yDpi != 0)
        caption += QString::number(double(w) / xDpi, 'f', 1) + "\" x " +
                   QString::number(double(h) / yDpi, 'f', 1) + "\", " + QString::number(xDpi) +
                   "dpi";
    setWindowTitle(caption);
    const std::string file = shownFile();
    // Only the name after the last '/' is shown; a path with no '/' gives npos + 1 = 0, so the
    // whole path is shown.
    QString status = " " + QString::fromStdString(file.substr(file.find_last_of('/') + 1));
    if (Image1a->hasImage())
        status += QString(" (%1x%2)").arg(w).arg(h);
    StatusText->setText(status);
}

void TFrmView::showPageState() {
    const pages::Page& page = store_.page(current_ - 1);
    CHBSelect->setChecked(page.selected);
    EditPage->setText(QString::fromStdString(page.title));
    // The text was just taken from the store, so there is nothing to save.
    titleDirty_ = false;
}

void TFrmView::commitTitle() {
    if (!titleDirty_)
        return;
    titleDirty_ = false;
    store_.SaveTitle(current_ - 1);
}

void TFrmView::cropToSelection() {
    if (!Image1a->hasSelection())
        return;
    // Nothing is cut unless the user answers Yes.
    if (prompts_.message(kCropQuestion, MsgIcon::Warning, MsgButton::Yes | MsgButton::No) !=
        MsgButton::Yes)
        return;
    // The page is read again below, title included: a title typed here must be stored first.
    commitTitle();
    const QRect s = Image1a->selection();
    store_.ensureTwins({colourFile_}); // both pictures are cut together
    // QRect's right and bottom are the last pixels, so 1 is added to each. The selection (3, 5) to
    // (9, 19) becomes {3, 5, 10, 20}.
    imaging::CropPageFiles(colourFile_,
                           imaging::Rect{s.left(), s.top(), s.right() + 1, s.bottom() + 1});
    // The selection is dropped before the page is reloaded, because its pixels no longer match the
    // cut picture.
    Image1a->clearSelection();
    // The store is given the page's file again after the cut, and the page is then read back.
    store_.AssignPageFile(current_ - 1, colourFile_, true);
    loadShownFile();
    showPageState();
}

void TFrmView::done(int result) {
    try {
        // Every way of closing ends here, so a typed title is saved; an error is shown and the
        // dialog still closes.
        commitTitle();
    } catch (const std::exception& e) {
        report(e);
    }
    QDialog::done(result);
}

void TFrmView::report(const std::exception& e) {
    prompts_.message(e.what(), MsgIcon::Error, MsgButton::Ok);
}

// Both lambdas hold references, so the window and the viewer must outlive each other's use of
// them.
void attachViewer(TFrmMain& window, TFrmView& viewer) {
    viewer.pagesChanged = [&window] { window.enableStuff(true); };
    window.ShowPic = [&viewer](const std::string& file, int position) {
        viewer.ShowPic(file, position);
    };
}

} // namespace qbx::ui
