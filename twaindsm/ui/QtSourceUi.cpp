/*
 * Qt dialogs for the source manager. There is a modal source list and a non-modal source dialog
 * that writes mode, resolution and paper source to the device before calling scan. A progress
 * window's Cancel runs a callback instead of closing it. Each non-modal window deletes itself once
 * closed, and at most one of each kind is kept. dismiss() marks a window first, so its close,
 * which goes through reject(), skips the user callbacks.
 */
#include "twaindsm/ui/QtSourceUi.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace qbx::twaindsm {

int QtSourceUi::selectSource(const std::vector<std::string>& names, int current) {
    // Lives on the stack: exec() runs a nested event loop, and the list and buttons, parented to
    // the dialog, go with it.
    QDialog dialog;
    dialog.setObjectName("SelectSourceDialog");
    dialog.setWindowTitle(QObject::tr("Select Source"));
    auto* list = new QListWidget(&dialog);
    list->setObjectName("SourceList");
    for (const auto& n : names)
        list->addItem(QString::fromStdString(n));
    // A negative or out-of-range current leaves no row preselected.
    if (current >= 0 && current < list->count())
        list->setCurrentRow(current);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QObject::tr("Select"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return list->currentRow();
}

bool QtSourceUi::showSourceDialog(const std::string& title, Device& device,
                                  std::function<void()> scan, std::function<void()> closed) {
    // A previous dialog is dismissed, not rejected, so its closed callback does not run.
    hideSourceDialog();
    dialog_ =
        new SourceDialog(QString::fromStdString(title), device, std::move(scan), std::move(closed));
    // The dialog deletes itself after closing, so dialog_ is only dropped here, never deleted.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->show();
    return true;
}

void QtSourceUi::setScanning(bool scanning) {
    if (dialog_)
        dialog_->setScanning(scanning);
}

void QtSourceUi::hideSourceDialog() {
    if (dialog_)
        dialog_->dismiss();
    dialog_ = nullptr;
}

void QtSourceUi::showProgress(const std::string& title, std::function<void()> cancel) {
    // Same rule as the source dialog: one progress window at a time, dismissed without running its
    // cancel callback.
    hideProgress();
    progress_ = new ProgressIndicator(QString::fromStdString(title), std::move(cancel));
    progress_->setAttribute(Qt::WA_DeleteOnClose);
    progress_->show();
}

void QtSourceUi::setProgress(int pagesDone) {
    if (progress_)
        progress_->setPagesDone(pagesDone);
}

void QtSourceUi::hideProgress() {
    if (progress_)
        progress_->dismiss();
    progress_ = nullptr;
}

ProgressIndicator::ProgressIndicator(const QString& title, std::function<void()> cancel)
    : cancel_(std::move(cancel)) {
    setObjectName("ScanProgress");
    setWindowTitle(title);
    label_ = new QLabel(tr("Scanning..."), this);
    label_->setObjectName("ProgressText");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
    connect(buttons, &QDialogButtonBox::rejected, this, &ProgressIndicator::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(buttons);
}

void ProgressIndicator::setPagesDone(int pages) {
    // Counts the page now being scanned: setProgress(2) shows "Scanning page 3...".
    label_->setText(tr("Scanning page %1...").arg(pages + 1));
}

void ProgressIndicator::dismiss() {
    dismissed_ = true;
    close();
}

void ProgressIndicator::reject() {
    // While not dismissed, Cancel (or closing the window) only reports the request and keeps the
    // window open; hideProgress closes it later through dismiss.
    if (!dismissed_ && cancel_) {
        label_->setText(tr("Cancelling..."));
        cancel_();
        return; // stays until the session ends
    }
    QDialog::reject();
}

SourceDialog::SourceDialog(const QString& title, Device& device, std::function<void()> scan,
                           std::function<void()> closed)
    : device_(device), scan_(std::move(scan)), closed_(std::move(closed)) {
    setObjectName("SourceDialog");
    setWindowTitle(title);
    auto* form = new QFormLayout;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);

    // addStringOption leaves the box null when the option is missing, inactive or has no values,
    // and then no row is added.
    addStringOption("mode", tr("Scan mode:"), mode_);
    if (mode_)
        form->addRow(tr("Scan mode:"), mode_);

    if (auto opt = device_.option("resolution"); opt && opt->active) {
        resolution_ = new QComboBox(this);
        resolution_->setObjectName("ResolutionBox");
        std::vector<double> values = opt->numbers;
        // A word list from the backend is used as given; otherwise the standard steps inside
        // min..max are offered, e.g. a 75..600 range gives 75, 100, 150, 200, 300, 600.
        if (values.empty())
            for (double v : {50.0, 75.0, 100.0, 150.0, 200.0, 300.0, 600.0, 1200.0})
                if (!opt->hasRange || (v >= opt->min && v <= opt->max))
                    values.push_back(v);
        double current = 0;
        device_.getNumber("resolution", current);
        for (double v : values)
            resolution_->addItem(tr("%1 dpi").arg(v), v);
        int best = 0;
        // Only a strictly smaller distance replaces best: a current 250 between items 200 and 300
        // selects the earlier 200.
        for (int i = 0; i < resolution_->count(); ++i)
            if (std::fabs(resolution_->itemData(i).toDouble() - current) <
                std::fabs(resolution_->itemData(best).toDouble() - current))
                best = i;
        resolution_->setCurrentIndex(best);
        form->addRow(tr("Resolution:"), resolution_);
    }

    addStringOption("source", tr("Paper source:"), source_);
    if (source_)
        form->addRow(tr("Paper source:"), source_);

    auto* buttons = new QDialogButtonBox(this);
    scanButton_ = buttons->addButton(tr("Scan"), QDialogButtonBox::AcceptRole);
    scanButton_->setObjectName("ScanButton");
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("CancelButton");
    connect(scanButton_, &QPushButton::clicked, this, [this] {
        // Options are written before scan_ runs, so the batch starts with what the dialog shows.
        applyOptions();
        if (scan_)
            scan_();
    });
    connect(cancel, &QPushButton::clicked, this, &SourceDialog::reject);
    layout->addWidget(buttons);
}

void SourceDialog::addStringOption(const char* name, const QString&, QComboBox*& box) {
    auto opt = device_.option(name);
    if (!opt || !opt->active || opt->strings.empty())
        return;
    box = new QComboBox(this);
    // The object name tells only these two options apart: every name other than "mode" becomes
    // "SourceBox".
    box->setObjectName(QString::fromLatin1(name) == "mode" ? "ModeBox" : "SourceBox");
    for (const auto& s : opt->strings)
        box->addItem(QString::fromStdString(s));
    std::string current;
    // A current value not among the items leaves the first item selected, since the box is not
    // editable.
    if (device_.getString(name, current) == SANE_STATUS_GOOD)
        box->setCurrentText(QString::fromStdString(current));
    // A read-only option is still shown but disabled, and applyOptions then leaves it alone.
    box->setEnabled(opt->settable);
}

void SourceDialog::applyOptions() {
    // Refused values are the scanner's business: it keeps its own.
    if (mode_ && mode_->isEnabled())
        device_.setString("mode", mode_->currentText().toStdString());
    if (source_ && source_->isEnabled())
        device_.setString("source", source_->currentText().toStdString());
    if (resolution_)
        device_.setNumber("resolution", resolution_->currentData().toDouble());
}

void SourceDialog::setScanning(bool scanning) {
    if (scanButton_)
        scanButton_->setEnabled(!scanning);
}

void SourceDialog::dismiss() {
    dismissed_ = true;
    close();
}

void SourceDialog::reject() {
    // closed_ runs only when the user closes a dialog that was not dismissed, and at most once,
    // because dismissed_ is set right after.
    if (!dismissed_ && closed_)
        closed_();
    dismissed_ = true;
    QDialog::reject();
}

} // namespace qbx::twaindsm
