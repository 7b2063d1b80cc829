#pragma once

#include "quillbox/settings/Options.h"

#include <QString>

#include <array>

namespace qbx::ui {

class TFrmMain;

// The ten entries of the visibility list (bit i of MenuEnableFlags is entry i).
inline constexpr int VisibilityEntryCount = 10;
const std::array<QString, VisibilityEntryCount>& visibilityEntryTexts();
inline constexpr int ToolsOptionsEntry = 5;

// Shows or hides the main window's menus and controls by the visibility list of `options` and
// gives the hidden "show the options again" command (tshortcut1) the stored key combination.
// "Select Scanner..." stays hidden and the scanner bar shown. Does nothing in send or embedded
// mode, whose reduced window is fixed. Items are found by object name, so a window that lacks
// one simply skips it.
void applyVisibility(TFrmMain& main, const settings::Options& options);

// The PDF menu's protection item: ticked "Protection is ON" or unticked "Protection is off".
void setProtectionItem(TFrmMain& main, bool on);

// The PDF menu's default item: "Color" for 0, "B && W" for 1, none otherwise.
void setPdfDefaultItem(TFrmMain& main, int pdfDefaultIndex);

} // namespace qbx::ui
