/*
 * Builds the modal about box: the program picture, the bold product name, the version line and a
 * clickable address of the maker. The link is not opened by the label. The dialog hands it to the
 * Shell it was given, and it does nothing if that Shell is null. The dialog closes through its OK
 * button, which is the default button.
 */
#include "TFrmAbout.h"

#include "DesktopIdentity.h"

#include "qbx/Version.h"
#include "quillbox/common/Shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qbx::ui {

QString TFrmAbout::versionText() {
    return QString("Version %1.%2.%3.%4")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionPatch)
        .arg(kVersionBuild);
}

TFrmAbout::TFrmAbout(Shell* shell, QWidget* parent) : QDialog(parent) {
    setObjectName("FrmAbout");
    setWindowTitle("Quillbox");
    setModal(true);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    auto* picture = new QLabel(panel);
    picture->setObjectName("ProgramIcon");
    // The same program icon is used for both the title bar and the 48-pixel picture, so the two
    // always match.
    setWindowIcon(programIcon());
    picture->setPixmap(programIcon().pixmap(48, 48));
    auto* product = new QLabel("Quillbox by Vantrell", panel);
    product->setObjectName("ProductName");
    QFont f = product->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    product->setFont(f);
    LblVersion = new QLabel(versionText(), panel);
    LblVersion->setObjectName("LblVersion");
    LblLink = new QLabel(QString("<a href=\"%1\">%1</a>").arg(kMakerAddress), panel);
    LblLink->setObjectName("LblLink");
    LblLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The shell is captured by pointer, so it must outlive the dialog.
    connect(LblLink, &QLabel::linkActivated, this, [shell](const QString& link) {
        if (shell)
            shell->openUrl(link.toStdString());
    });

    auto* text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(LblVersion);
    text->addWidget(LblLink);
    auto* row = new QHBoxLayout(panel);
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addLayout(text, 1);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

} // namespace qbx::ui
