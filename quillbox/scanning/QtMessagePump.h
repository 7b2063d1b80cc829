#pragma once
// Header-only: the GUI's pump over the Qt event loop. Only code that links Qt6::Core includes
// this; qbx_scanning itself does not depend on Qt.

#include "quillbox/scanning/MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace qbx::scanning {

class QtMessagePump final : public MessagePump {
public:
    bool wait() override {
        if (QCoreApplication::closingDown())
            return false;
        // A posted wake() is an event too, so it ends the wait even if it came first.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return !QCoreApplication::closingDown();
    }
    void wake() override {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    }
};

} // namespace qbx::scanning
