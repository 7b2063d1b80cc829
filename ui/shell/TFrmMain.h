#pragma once

#include <QMainWindow>

namespace qbx::ui {

// The main window.
class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* parent = nullptr);
};

} // namespace qbx::ui
