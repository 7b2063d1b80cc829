// libquillbox-twaindsm-ui.so: hands the source manager its Qt dialogs.
#include "twaindsm/ui/QtSourceUi.h"

#include <QApplication>

extern "C" __attribute__((visibility("default"))) qbx::twaindsm::SourceUi* qbxCreateSourceUi() {
    // Dialogs need a widget application; without one the manager reports that none can be shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    static auto* ui = new qbx::twaindsm::QtSourceUi; // lives as long as the process
    return ui;
}
