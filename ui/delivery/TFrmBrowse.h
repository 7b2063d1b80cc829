#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace qbx::ui {

// "Browse for folder": picks a folder from a tree of the mounted volumes and their folders. While
// it is open it looks at the mounted volumes every 3 seconds and rebuilds the tree when they
// changed (a USB stick plugged in or out), keeping the selected folder and its expansion; F5
// rebuilds it keeping the selection. Controls carry their names as object names.
// User-interface thread only.
class TFrmBrowse : public QDialog {
    Q_OBJECT
public:
    explicit TFrmBrowse(QWidget* parent = nullptr);
    ~TFrmBrowse() override;

    // Runs the dialog on `initial` (empty: the user's home folder); the selected folder after
    // OK, `initial` unchanged after Cancel or closing.
    std::string BrowseForFolder(const std::string& initial);

    // The folder selected in the tree now (empty when none).
    std::string selectedFolder() const;
    void selectFolder(const std::string& folder);
    // One look at the mounted volumes (the timer's work); true when the tree was rebuilt.
    bool checkVolumes();
    int rebuilds() const { return rebuilds_; }

    // The mount points; empty: QStorageInfo's. Tests supply their own.
    std::function<std::vector<std::string>()> volumes;
    // Runs the window for BrowseForFolder; empty: exec(). Tests show it without a nested loop.
    std::function<void(TFrmBrowse&)> runWindow;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<std::string> currentVolumes() const;
    // Switches the tree off and on: a fresh model, the folder selected again (and expanded when
    // `expand`).
    void rebuild(const std::string& folder, bool expand);

    QTreeView* FolderTree1;
    QPushButton* BtnCancel;
    QPushButton* BtnOK;
    QTimer* Timer1;
    QFileSystemModel* model_ = nullptr;
    std::vector<std::string> shownVolumes_;
    int rebuilds_ = 0;
};

} // namespace qbx::ui
