/*
 * Builds the folder dialog and keeps its tree in step with the mounted volumes. BrowseForFolder
 * rebuilds the tree on the starting folder, starts the three-second timer and runs the window.
 * Each tick calls checkVolumes, which compares a sorted list of mount points with the list saved
 * by the last rebuild; on a change it rebuilds while keeping the selection and its expansion.
 * rebuild is the one place that replaces the model and refreshes shownVolumes_, so each comparison
 * is against what the tree shows.
 */
#include "ui/delivery/TFrmBrowse.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace qbx::ui {

TFrmBrowse::TFrmBrowse(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmBrowse");
    setWindowTitle("Browse for folder");
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    FolderTree1 = new QTreeView(this);
    FolderTree1->setObjectName("FolderTree1");
    FolderTree1->setIndentation(19);
    FolderTree1->setHeaderHidden(true);
    BtnCancel = new QPushButton("Cancel", this);
    BtnCancel->setObjectName("BtnCancel");
    BtnCancel->setAutoDefault(false);
    BtnOK = new QPushButton("OK", this);
    BtnOK->setObjectName("BtnOK");
    BtnOK->setDefault(true);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnOK);
    auto* all = new QVBoxLayout(this);
    all->addWidget(new QLabel("Select folder:", this));
    all->addWidget(FolderTree1, 1);
    all->addLayout(buttons);
    resize(360, 420);

    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Timer1, &QTimer::timeout, this, [this] { checkVolumes(); });
    // However the dialog closes, the timer stops with it, so no rebuild runs on a hidden dialog.
    connect(this, &QDialog::finished, Timer1, &QTimer::stop);
}

TFrmBrowse::~TFrmBrowse() = default;

std::vector<std::string> TFrmBrowse::currentVolumes() const {
    std::vector<std::string> v;
    if (volumes) {
        v = volumes();
    } else {
        for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
            if (s.isValid() && s.isReady())
                v.push_back(s.rootPath().toStdString());
    }
    // Sorting makes the comparison in checkVolumes ignore the order in which mount points are
    // reported: the same volumes in another order compare equal.
    std::sort(v.begin(), v.end());
    return v;
}

void TFrmBrowse::rebuild(const std::string& folder, bool expand) {
    ++rebuilds_;
    auto* fresh = new QFileSystemModel(this);
    fresh->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    fresh->setRootPath(QDir::rootPath());
    // The view gets the new model before the old one is deleted, so it never points at a freed
    // model; on the first call model_ is null and the delete does nothing.
    FolderTree1->setModel(fresh);
    // Only column 0, the name, stays visible.
    for (int c = 1; c < fresh->columnCount(); ++c)
        FolderTree1->hideColumn(c);
    delete model_;
    model_ = fresh;
    // Saved after the new model so the next checkVolumes compares against the volumes this tree
    // was built from.
    shownVolumes_ = currentVolumes();
    selectFolder(folder);
    if (expand && !folder.empty())
        FolderTree1->expand(model_->index(QString::fromStdString(folder)));
}

void TFrmBrowse::selectFolder(const std::string& folder) {
    if (!model_)
        return;
    // A folder that is gone leaves the nearest one that is still there selected.
    QString path = QString::fromStdString(folder);
    QModelIndex index = model_->index(path);
    // Climbs parent by parent: "/media/usb/docs" on a stick that was pulled tries "/media/usb",
    // then "/media", then "/"; when nothing matches, the selection is left as it was.
    while (!index.isValid() && path.contains('/') && path != "/") {
        path = QFileInfo(path).path();
        index = model_->index(path);
    }
    if (!index.isValid())
        return;
    FolderTree1->setCurrentIndex(index);
    FolderTree1->scrollTo(index);
}

std::string TFrmBrowse::selectedFolder() const {
    if (!model_)
        return {};
    const QModelIndex index = FolderTree1->currentIndex();
    return index.isValid() ? model_->filePath(index).toStdString() : std::string();
}

bool TFrmBrowse::checkVolumes() {
    if (currentVolumes() == shownVolumes_)
        return false;
    const std::string folder = selectedFolder();
    // Read before rebuild, because the old model's indexes go away with it.
    const bool expanded =
        model_ && FolderTree1->isExpanded(model_->index(QString::fromStdString(folder)));
    rebuild(folder, expanded);
    return true;
}

void TFrmBrowse::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        // F5 drops the expansion but keeps the selection; it counts in rebuilds_ like a timer
        // rebuild.
        rebuild(selectedFolder(), false);
        return;
    }
    QDialog::keyPressEvent(event);
}

std::string TFrmBrowse::BrowseForFolder(const std::string& initial) {
    rebuild(initial.empty() ? QDir::homePath().toStdString() : initial, false);
    Timer1->start();
    // Preset to Rejected so a runWindow that returns without accept or reject counts as Cancel.
    setResult(QDialog::Rejected);
    if (runWindow)
        runWindow(*this);
    else
        exec();
    Timer1->stop();
    if (result() != QDialog::Accepted)
        return initial;
    const std::string chosen = selectedFolder();
    // OK with nothing selected also gives back `initial`.
    return chosen.empty() ? initial : chosen;
}

} // namespace qbx::ui
