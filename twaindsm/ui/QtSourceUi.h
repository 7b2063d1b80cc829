#pragma once
// Qt Widgets dialogs of the source manager: the source list and a source's own dialog.

#include "twaindsm/SourceUi.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;

namespace qbx::twaindsm {

// The source's dialog: scan mode, resolution and paper source of the device, Scan and Cancel.
class SourceDialog : public QDialog {
    Q_OBJECT
public:
    SourceDialog(const QString& title, Device& device, std::function<void()> scan,
                 std::function<void()> closed);
    void setScanning(bool scanning);
    // Closes without telling the source (the session is ending anyway).
    void dismiss();

protected:
    void reject() override;

private:
    void addStringOption(const char* name, const QString& label, QComboBox*& box);
    void applyOptions();

    Device& device_;
    std::function<void()> scan_;
    std::function<void()> closed_;
    QComboBox* mode_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* source_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    bool dismissed_ = false;
};

// The progress indicator of a scan without the source's dialog: a line of text and Cancel.
class ProgressIndicator : public QDialog {
    Q_OBJECT
public:
    ProgressIndicator(const QString& title, std::function<void()> cancel);
    void setPagesDone(int pages);
    void dismiss();

protected:
    void reject() override;

private:
    QLabel* label_;
    std::function<void()> cancel_;
    bool dismissed_ = false;
};

class QtSourceUi final : public SourceUi {
public:
    int selectSource(const std::vector<std::string>& names, int current) override;
    bool showSourceDialog(const std::string& title, Device& device, std::function<void()> scan,
                          std::function<void()> closed) override;
    void setScanning(bool scanning) override;
    void hideSourceDialog() override;
    void showProgress(const std::string& title, std::function<void()> cancel) override;
    void setProgress(int pagesDone) override;
    void hideProgress() override;

    SourceDialog* sourceDialog() const { return dialog_; }
    ProgressIndicator* progress() const { return progress_; }

private:
    QPointer<SourceDialog> dialog_;
    QPointer<ProgressIndicator> progress_;
};

} // namespace qbx::twaindsm
