#pragma once

#include "quillbox/common/Prompts.h"

#include <QCursor>
#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;

namespace qbx::pages {
class PageStore;
}

namespace qbx::ui {

class ImageScrollBox;
class TFrmMain;

// The "View image" window: one page at full resolution, zoomed and panned, stepped through the
// gallery's pages, ticked and titled, shown as its colour file or its black-and-white twin, and
// cropped. Made once and shown again and again: the zoom mode and step, the tool and the
// colour/mono choice stay as the user left them.
//
// It reads and changes pages only through the page store, whose changes show on the gallery at
// once. Controls carry their names as object names. User-interface thread only.
class TFrmView : public QDialog {
    Q_OBJECT
public:
    // The zoom steps in percent; index 0 of the step index is 100 %.
    static constexpr int kMinZoomIndex = -6;
    static constexpr int kMaxZoomIndex = 4;
    static int zoomStep(int index); // percent of a step index in kMinZoomIndex … kMaxZoomIndex

    // prompts: the crop question and error messages.
    TFrmView(pages::PageStore& store, Prompts& prompts, QWidget* parent = nullptr);
    ~TFrmView() override;

    // Shows page `position` (1-based) of the store, whose colour file is `colourFile`, and runs
    // the window modally until it is closed. A page file that cannot be read is reported and the
    // window opens without a picture, so the other file of the page can still be chosen.
    void ShowPic(const std::string& colourFile, int position);

    // Zooms one step (delta +1 or -1) keeping the content point's share of the scroll ranges.
    void Zoom(int delta, QPoint point);

    // Called after the viewer changed a page's tick, so the window can recount its pages.
    std::function<void()> pagesChanged;
    // Runs the window for ShowPic; empty: exec(). Tests show it without a nested event loop.
    std::function<void(TFrmView&)> runWindow;

    int currentPage() const { return current_; }
    int zoomIndex() const { return zoomIndex_; }

protected:
    void done(int result) override;

private:
    // The handler of every control: the control's own part, then the common tail.
    void act(QObject* source);
    void commonTail();
    void stepPage(int delta);
    // Shows page `position` (clamped to the pages), as the step buttons do, from the keys.
    void goToPage(int position);
    // Turns the page shown clockwise by `angle` (PageStore::RotatePage) and shows it again.
    void turnPage(int angle);
    // Zooms `steps` steps keeping the image point under the view point `at` where it is.
    void zoomAtPointer(int steps, QPoint at);
    void buildKeys();
    void cropToSelection();
    void zoomModeChosen(int index);
    void zoomToolReleased(Qt::MouseButton button, QPoint at);
    // Loads the current page's shown file and redoes the caption and the status bar; a file
    // that cannot be read leaves the box empty and is reported.
    void loadShownFile();
    std::string shownFile() const;
    void showCaptionAndStatus();
    void showPageState();
    // The step index from the zoom percent: the first step at least that large.
    void matchZoomIndex();
    void enableZoomButtons();
    // Stores a title typed here in the titles file, once.
    void commitTitle();
    void report(const std::exception& e);
    void buildControls();

    pages::PageStore& store_;
    Prompts& prompts_;
    int current_ = 1;
    std::string colourFile_; // the current page's colour file
    int zoomIndex_ = 0;
    bool titleDirty_ = false;
    QCursor zoomCursor_;

    QPushButton* BtnMinus = nullptr;
    QLabel* LblViewSize = nullptr;
    QPushButton* BtnPlus = nullptr;
    QToolButton* BtnHand = nullptr;
    QToolButton* BtnZoom = nullptr;
    QToolButton* BtnSelect = nullptr;
    QPushButton* BtNCrop = nullptr;
    QComboBox* CBXZoom = nullptr;
    QLabel* LblPage = nullptr;
    QLineEdit* EditPage = nullptr;
    QCheckBox* CHBSelect = nullptr;
    QPushButton* BtnBack = nullptr;
    QLabel* LblPageNo = nullptr;
    QPushButton* BtnForward = nullptr;
    QRadioButton* RBTColor = nullptr;
    QRadioButton* RBTMono = nullptr;
    QPushButton* BtnClose = nullptr;
    ImageScrollBox* Image1a = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusText = nullptr;
};

// Makes `viewer` the main window's page viewer: "View page" and a double-click open it at the
// page, and a tick changed in it recounts the window's pages.
void attachViewer(TFrmMain& window, TFrmView& viewer);

// The zoom tool's cursor: a magnifying glass with a plus, its hot spot at the lens's centre.
QCursor zoomCursor();

} // namespace qbx::ui
