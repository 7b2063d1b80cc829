#pragma once

#include <QDialog>

class QLabel;

namespace qbx {
class Shell;
}

namespace qbx::ui {

// The about box: program picture, "Quillbox by Vantrell", the version and the maker's address.
class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    TFrmAbout(Shell* shell, QWidget* parent = nullptr);

    // "Version " + major.minor.release.build of this build.
    static QString versionText();
    static constexpr const char* kMakerAddress = "https://www.vantrell.com";

    QLabel* LblVersion;
    QLabel* LblLink;
};

} // namespace qbx::ui
