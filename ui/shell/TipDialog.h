#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;

namespace qbx::ui {

// The tip of the day: one tip at a time, "Next Tip" / "Previous Tip", and the
// "Show tips at startup" box the caller reads after the dialog closes.
class TipDialog : public QDialog {
    Q_OBJECT
public:
    explicit TipDialog(QWidget* parent = nullptr);

    // The tips as stored: "@@" marks two line breaks.
    static const QStringList& tips();
    // A stored tip as shown: each "@@" becomes two line breaks.
    static QString displayText(const QString& tip);

    void setShowAtStartup(bool on);
    bool showAtStartup() const;
    // Index of the tip shown now; the first is picked at random when the dialog is built.
    int currentTip() const { return current_; }
    void showTip(int index);

private:
    QLabel* text_;
    QCheckBox* showTips_;
    int current_ = 0;
};

} // namespace qbx::ui
