#pragma once
// The source manager's dialogs, kept behind an interface so the manager itself needs no GUI
// library: the Qt implementation lives in libquillbox-twaindsm-ui.so and is loaded only when a
// dialog is asked for.

#include "twaindsm/DeviceLayer.h"

#include <functional>
#include <string>
#include <vector>

namespace qbx::twaindsm {

class SourceUi {
public:
    virtual ~SourceUi() = default;
    // Modal list of the sources with `current` selected; the chosen index, or -1 on cancel.
    virtual int selectSource(const std::vector<std::string>& names, int current) = 0;
    // Shows the source's dialog (not modal: the application's loop runs it) with the device's
    // main options. scan() runs when the user asks to scan, with the options already set on the
    // device; closed() when the user closes the dialog. False when it cannot be shown.
    virtual bool showSourceDialog(const std::string& title, Device& device,
                                  std::function<void()> scan, std::function<void()> closed) = 0;
    // While a batch runs the dialog refuses a second Scan.
    virtual void setScanning(bool scanning) = 0;
    virtual void hideSourceDialog() = 0;
    // The progress indicator of a scan without the source's dialog; cancel() runs when the
    // user presses its Cancel button. setProgress(n): n pages delivered so far.
    virtual void showProgress(const std::string& title, std::function<void()> cancel) = 0;
    virtual void setProgress(int pagesDone) = 0;
    virtual void hideProgress() = 0;
};

// Returns the dialogs, or null when none can be shown (no GUI in this process).
using SourceUiProvider = std::function<SourceUi*()>;

} // namespace qbx::twaindsm
