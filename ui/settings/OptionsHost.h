#pragma once

#include "quillbox/settings/Options.h"

#include <optional>
#include <string>

class QWidget;

namespace qbx::ui {

// What the options dialog needs of the main window, so the dialog does not depend on the
// window's class (the main window implements it; it also owns the dialog).
class OptionsHost {
public:
    virtual ~OptionsHost() = default;

    // The window the dialog belongs to (its parent).
    virtual QWidget* optionsParent() = 0;

    // Where the options are stored: the settings file and its profile section, and the program
    // folder that some defaults name.
    virtual const std::string& programFolder() const = 0;
    virtual const std::string& settingsPath() const = 0;
    virtual const std::string& profile() const = 0;

    // The PDF menu's protection item: whether it is ticked (nothing when there is no such item),
    // and ticking it: "Protection is ON" or "Protection is off".
    virtual std::optional<bool> protectionItemChecked() const = 0;
    virtual void setProtectionItem(bool on) = 0;
    // Shows or hides the window's menus and controls by the visibility list of `options` and
    // gives the hidden "show the options again" command (tshortcut1) the stored key combination.
    // "Select Scanner..." stays hidden and the scanner bar shown. Does nothing in send or
    // embedded mode, whose reduced window is fixed.
    virtual void applyVisibility(const settings::Options& options) = 0;
    // The PDF menu's default item: "Color" for 0, "B && W" for 1, none otherwise.
    virtual void setPdfDefaultItem(int pdfDefaultIndex) = 0;
};

} // namespace qbx::ui
