/*
 * Names the application, ties it to its desktop entry, and gives windows an icon taken from the
 * theme by the entry's name, else from the built-in resource.
 */
#include "DesktopIdentity.h"

#include <QApplication>

namespace qbx::ui {

QIcon programIcon() {
    return QIcon::fromTheme(kDesktopEntryName,
                            QIcon(QString(":/icons/%1.svg").arg(kDesktopEntryName)));
}

void applyDesktopIdentity() {
    QApplication::setApplicationName("Quillbox");
    QApplication::setApplicationDisplayName("Quillbox");
    QGuiApplication::setDesktopFileName(kDesktopEntryName);
    QApplication::setWindowIcon(programIcon());
}

} // namespace qbx::ui
