#include "ui/shell/TFrmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillbox");
    qbx::ui::TFrmMain window;
    window.show();
    return app.exec();
}
