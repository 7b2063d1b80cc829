/*
 * Shows a modal tip-of-the-day dialog over a fixed list of tips, starting at a random one. The
 * constructor builds the title, the text panel, the startup check box and three buttons. Previous
 * and Next call showTip with the index wrapped around the list, and showTip turns the stored text
 * into shown text through displayText. The caller puts the startup setting in with
 * setShowAtStartup and reads it back with showAtStartup once the dialog has closed.
 */
#include "TipDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace qbx::ui {

const QStringList& TipDialog::tips() {
    // Built on the first call and shared by every dialog afterwards; the order here is the index
    // order used by showTip and currentTip.
    static const QStringList list{
        "You can right-click on the thumbnails to view, delete and rotate them as well as select "
        "all or none for inclusion in the PDF.",
        "You can change the order of the pages by dragging them to a new position.",
        "Only the pages that have a tick in the top left will be included in the PDF file.@@This "
        "allows you to work on more than one PDF at a time.",
        "We recommend that you scan pages at 200dpi, in true colour.  However, you can scan at any "
        "resolution you choose but higher resolutions will make significantly larger PDFs.",
        "Quillbox can be used to create an archive of newspaper and magazine articles.@@Much "
        "easier than keeping the originals.",
        "You can have all your mail scanned to PDF and then emailed to you when you are away from "
        "your office.",
        "The PDF files can be printed to make Quillbox a full colour photocopier!",
        "Most browsers can now support viewing of PDF files over the internet.@@Simply upload your "
        "PDF files to your website and they will become available for the world to see!",
        "You can quickly view your created PDF files by right-clicking Quillbox in your desktop's "
        "applications menu and choosing Explore Output Folder.",
        "You can drag pictures (PNG, TIFF, JPEG, BMP and more) into Quillbox and they will become "
        "pages in the PDF document.",
        "You can open a PDF file to import pages back into Quillbox.@@You can then merge more than "
        "one PDF.",
        "You can edit the page title (bookmark) for each page.  The default title is \"Page 1\", "
        "\"Page 2\" etc.@@If you leave a page title blank then a bookmark will not appear for that "
        "page.",
    };
    return list;
}

QString TipDialog::displayText(const QString& tip) {
    QString out = tip;
    // Every "@@" is replaced, so "A.@@B." shows as "A.", a blank line, then "B."; a tip with no
    // "@@" comes back unchanged.
    out.replace("@@", "\n\n");
    return out;
}

TipDialog::TipDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ALSTipDlg1");
    setWindowTitle("Quillbox");
    setModal(true);

    auto* title = new QLabel("Did you know...", this);
    title->setObjectName("TipTitle");
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);

    text_ = new QLabel(this);
    text_->setObjectName("TipText");
    text_->setWordWrap(true);
    // Keeps the text panel at least this large even for a one-line tip.
    text_->setMinimumSize(340, 110);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setFrameShape(QFrame::StyledPanel);
    text_->setMargin(8);

    showTips_ = new QCheckBox("Show tips at startup", this);
    showTips_->setObjectName("CHBShowTips");
    // Checked by default; a caller that stores the setting puts it in afterwards with
    // setShowAtStartup.
    showTips_->setChecked(true);

    auto* prev = new QPushButton("Previous Tip", this);
    prev->setObjectName("BtnPrevTip");
    auto* next = new QPushButton("Next Tip", this);
    next->setObjectName("BtnNextTip");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("BtnCloseTip");
    close->setDefault(true);

    // The count is taken once and captured by both buttons. With the twelve tips, Previous from
    // index 0 gives (0 + 12 − 1) % 12 = 11, and Next from index 11 gives (11 + 1) % 12 = 0.
    const int count = int(tips().size());
    connect(prev, &QPushButton::clicked, this, [this, count] { showTip((current_ + count - 1) % count); });
    connect(next, &QPushButton::clicked, this, [this, count] { showTip((current_ + 1) % count); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showTips_);
    buttons->addStretch();
    buttons->addWidget(prev);
    buttons->addWidget(next);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    // The stretch factor 1 gives the text panel all the height the dialog gains when it is
    // resized.
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);

    // bounded(count) yields 0 to count − 1, so any tip can come first. showTip also sets current_,
    // which is where both buttons step from.
    showTip(int(QRandomGenerator::global()->bounded(count)));
}

void TipDialog::showTip(int index) {
    current_ = index;
    // at() needs an index from 0 to size − 1. Both buttons keep it in that range, and any other
    // caller of showTip must as well.
    text_->setText(displayText(tips().at(index)));
}

void TipDialog::setShowAtStartup(bool on) { showTips_->setChecked(on); }
bool TipDialog::showAtStartup() const { return showTips_->isChecked(); }

} // namespace qbx::ui
