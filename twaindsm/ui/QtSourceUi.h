#pragma once
// Qt Widgets dialogs of the source manager: the source list and a source's own dialog.

#include "twaindsm/SourceUi.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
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

class QtSourceUi final : public SourceUi {
public:
    int selectSource(const std::vector<std::string>& names, int current) override;
    bool showSourceDialog(const std::string& title, Device& device, std::function<void()> scan,
                          std::function<void()> closed) override;
    void setScanning(bool scanning) override;
    void hideSourceDialog() override;

    SourceDialog* sourceDialog() const { return dialog_; }

private:
    QPointer<SourceDialog> dialog_;
};

} // namespace qbx::twaindsm
