// The main window: black-and-white twins of pages loaded without one, made in the background
// after the gallery shows, with their progress in the status line.
#include "TFrmMain.h"

#include "quillbox/pages/PageStore.h"

#include <QLabel>
#include <QMetaObject>
#include <QStatusBar>

namespace qbx::ui {

void TFrmMain::startTwinMaking() {
    // Called on a worker thread: the twins are put in place here, on the window's thread,
    // where every other change to page files happens too.
    store_->makeTwinsInBackground([this] {
        QMetaObject::invokeMethod(
            this, [this] { placeTwins(); }, Qt::QueuedConnection);
    });
}

void TFrmMain::placeTwins() {
    const pages::PageStore::TwinProgress p = store_->placeTwins();
    if (!LblTwins) {
        LblTwins = new QLabel(StatusBar1);
        LblTwins->setObjectName("LblTwins");
        StatusBar1->addPermanentWidget(LblTwins);
    }
    LblTwins->setText(QString("Making black-and-white copies: %1 of %2").arg(p.done).arg(p.total));
    LblTwins->setVisible(p.busy);
}

} // namespace qbx::ui
