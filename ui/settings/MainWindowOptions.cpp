/*
 * Holds the visibility list's texts in one array built on first use; entry i names what bit i of
 * the flags shows.
 */
#include "ui/settings/MainWindowOptions.h"

namespace qbx::ui {

const std::array<QString, VisibilityEntryCount>& visibilityEntryTexts() {
    static const std::array<QString, VisibilityEntryCount> texts{
        "File, Import PDF",   "File, View PDF",   "File, Browse PDF folder", "File, Send PDF Email",
        "Edit, Paste",        "Tools, Options *", "Bottom Scanner options",  "Help",
        "Scan Dropdown menu", "PDF Dropdown menu"};
    return texts;
}

} // namespace qbx::ui
