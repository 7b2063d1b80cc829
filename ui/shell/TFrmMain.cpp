#include "TFrmMain.h"

namespace qbx::ui {

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FrmMain");
    setWindowTitle("Quillbox");
    resize(420, 237);
}

} // namespace qbx::ui
