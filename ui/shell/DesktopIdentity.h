#pragma once

#include <QIcon>

namespace qbx::ui {

// The name of the desktop entry (org.quillbox.Quillbox.desktop) and of the program's icon.
inline constexpr const char* kDesktopEntryName = "org.quillbox.Quillbox";

// The program's icon: the icon theme's one where an installed Quillbox put it, else the copy
// built into the program, so a run from the build tree shows the same icon.
QIcon programIcon();

// Names the application, ties its windows to the desktop entry (so the task bar and the dock
// show its name and icon and group its windows under the menu entry) and gives every window the
// program's icon. Call once, after QApplication is made.
void applyDesktopIdentity();

} // namespace qbx::ui
