/*
 * Implements the program's prompts with Qt dialogs and its shell actions with xdg-open and
 * xdg-email. Every dialog is owned by owner(): the active modal widget, else the active window,
 * else parent_. The private show() builds each message box: it maps the MsgButton flags to Qt
 * standard buttons or captioned custom buttons, picks the default and escape buttons, and maps the
 * click back. run() starts a tool, reports only whether it started, and shows a non-blocking
 * warning if it later exits with an error.
 */
#include "QtPrompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>
#include <vector>

namespace qbx::ui {

namespace {

// Uses the view's explicit length, so no terminating zero is needed.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// "PDF Files (*.pdf)|*.PDF|All files (*.*)|*.*" -> "PDF Files (*.pdf *.PDF);;All files (*)"
QString qtFilter(const std::string& filter) {
    const QStringList parts = q(filter).split('|');
    QStringList out;
    // Walks the label and pattern pairs; an unpaired trailing part is ignored.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        // The label's own parenthesised list is dropped and rebuilt from the patterns.
        const int paren = label.indexOf(" (");
        if (paren >= 0)
            label.truncate(paren);
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        QStringList all;
        for (const QString& p : patterns) {
            // Maps "*.*" to "*" so that files without a dot still match.
            if (p == "*.*") {
                all << "*";
                continue;
            }
            // The lowercase form always goes in, plus the original when it differs. For example,
            // "*.PDF" gives "*.pdf *.PDF", and removeDuplicates then merges it with an explicit
            // "*.pdf".
            all << p.toLower();
            if (p != p.toLower())
                all << p;
        }
        all.removeDuplicates();
        out << label + " (" + all.join(' ') + ")";
    }
    return out.join(";;");
}

} // namespace

MsgButton QtPrompts::message(std::string_view text, MsgIcon icon, MsgButton buttons,
                             std::string_view caption) {
    // No default button is named, so Qt's own choice applies.
    return show(text, icon, buttons, caption, MsgButton::None);
}

MsgButton QtPrompts::question(std::string_view text, MsgIcon icon, MsgButton buttons,
                              MsgButton defaultButton) {
    // An empty caption makes show() use the application display name as the title.
    return show(text, icon, buttons, {}, defaultButton);
}

QWidget* QtPrompts::owner() const {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return parent_;
}

MsgButton QtPrompts::show(std::string_view text, MsgIcon icon, MsgButton buttons,
                          std::string_view caption, MsgButton defaultButton) {
    // On the heap: the window it belongs to may go while the box is open, and takes it along.
    QPointer<QMessageBox> guard = new QMessageBox(owner());
    QMessageBox& box = *guard;
    box.setWindowTitle(caption.empty() ? QApplication::applicationDisplayName() : q(caption));
    box.setText(q(text));
    switch (icon) {
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: break;
    }
    struct Map { MsgButton ours; QMessageBox::StandardButton qt; };
    static const Map map[] = {
        {MsgButton::Yes, QMessageBox::Yes},       {MsgButton::No, QMessageBox::No},
        {MsgButton::Ok, QMessageBox::Ok},         {MsgButton::Cancel, QMessageBox::Cancel},
        {MsgButton::Retry, QMessageBox::Retry},   {MsgButton::Abort, QMessageBox::Abort},
        {MsgButton::Ignore, QMessageBox::Ignore},
    };
    // Collects every requested flag that has a Qt standard button.
    QMessageBox::StandardButtons qtButtons;
    for (const auto& m : map)
        if (hasButton(buttons, m.ours))
            qtButtons |= m.qt;
    // Buttons Qt has no standard one for carry their own captions.
    struct Custom {
        MsgButton ours;
        const char* caption;
        QMessageBox::ButtonRole role;
    };
    static const Custom custom[] = {
        {MsgButton::Continue, "Continue", QMessageBox::AcceptRole},
        {MsgButton::Stop, "Stop", QMessageBox::RejectRole},
    };
    const bool anyCustom = hasButton(buttons, MsgButton::Continue | MsgButton::Stop);
    // With no recognised button requested, the box still offers OK, so it can be closed.
    if (!qtButtons && !anyCustom)
        qtButtons = QMessageBox::Ok;
    box.setStandardButtons(qtButtons);
    std::vector<std::pair<QPushButton*, MsgButton>> added;
    for (const auto& c : custom)
        if (hasButton(buttons, c.ours))
            added.emplace_back(box.addButton(QString(c.caption), c.role), c.ours);
    // With both custom buttons, Continue is the default and Stop is the escape button; with one,
    // it is both.
    if (!added.empty()) {
        box.setDefaultButton(added.front().first);
        box.setEscapeButton(added.back().first);
    }
    // Without one named, Qt makes Yes (or OK) the default.
    for (const auto& m : map)
        if (defaultButton == m.ours && hasButton(buttons, m.ours))
            box.setDefaultButton(m.qt);
    for (const auto& [button, ours] : added)
        if (ours == defaultButton)
            box.setDefaultButton(button);
    // Once shown, in front: a window manager may leave a new window behind the focused one.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    const int answer = box.exec();
    // The owner took the box with it while it was open; there is no answer to read.
    if (!guard)
        return MsgButton::None;
    // Deletes the box on every return path below.
    const std::unique_ptr<QMessageBox> owned(guard.data());
    // Custom buttons are checked first, because exec returns an opaque value for them rather than
    // a standard button.
    for (const auto& [button, ours] : added)
        if (box.clickedButton() == button)
            return ours;
    for (const auto& m : map)
        if (answer == m.qt)
            return m.ours;
    return MsgButton::None;
}

std::optional<std::string> QtPrompts::input(std::string_view caption, std::string_view prompt,
                                            std::string_view initial) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner(), q(caption), q(prompt), QLineEdit::Normal, q(initial), &ok);
    // Cancel gives nullopt; OK on an empty field gives an empty string.
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

std::optional<std::string> QtPrompts::password(std::string_view caption, std::string_view prompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner(), q(caption), q(prompt), QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

std::optional<std::string> QtPrompts::saveFile(const FileDialogRequest& r) {
    QFileDialog dlg(owner(), q(r.title), q(r.initialFolder), qtFilter(r.filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Appended when the typed name has no extension.
    dlg.setDefaultSuffix(q(r.defaultExt));
    if (!r.fileName.empty())
        dlg.selectFile(q(r.fileName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
}

std::optional<std::string> QtPrompts::openFile(const FileDialogRequest& r) {
    const QString f =
        QFileDialog::getOpenFileName(owner(), q(r.title), q(r.initialFolder), qtFilter(r.filter));
    // The static dialog returns an empty string on cancel.
    if (f.isEmpty())
        return std::nullopt;
    return f.toStdString();
}

std::optional<std::vector<std::string>> QtPrompts::openFiles(const FileDialogRequest& r) {
    const QStringList chosen =
        QFileDialog::getOpenFileNames(parent_, q(r.title), q(r.initialFolder), qtFilter(r.filter));
    if (chosen.isEmpty())
        return std::nullopt;
    std::vector<std::string> files;
    for (const QString& f : chosen)
        files.push_back(f.toStdString());
    return files;
}

std::optional<std::string> QtPrompts::choosePrinter() {
    QPrinter printer;
    QPrintDialog dlg(&printer, owner());
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    // Returns the name of the printer chosen in the dialog.
    return printer.printerName().toStdString();
}

bool QtShell::run(const QString& tool, const QStringList& args, const QString& what) {
    // Not detached, so its exit status arrives; never deleted while it runs, so ending
    // Quillbox does not take a viewer that xdg-open runs in the foreground with it.
    auto* process = new QProcess;
    // The tool's output goes to Quillbox's own stdout and stderr.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, tool, what](int code, QProcess::ExitStatus status) {
                         // Deleted later, because the finished signal is still being delivered on
                         // this object.
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         // Shown without a nested event loop: this runs from one.
                         auto* box = new QMessageBox(
                             QMessageBox::Warning, "Quillbox",
                             QString("%1 could not open %2 (%1 ended with code %3). Check which "
                                     "program your desktop uses for it.")
                                 .arg(tool, what)
                                 .arg(code),
                             QMessageBox::Ok, QApplication::activeWindow());
                         box->setAttribute(Qt::WA_DeleteOnClose);
                         // open() returns at once, and WA_DeleteOnClose frees the box when the
                         // user dismisses it.
                         box->open();
                         box->raise();
                     });
    process->start(tool, args);
    // False when the program could not be started (for example, when it is not installed); no
    // finished signal follows then, so it is deleted here.
    if (process->waitForStarted())
        return true;
    delete process;
    return false;
}

bool QtShell::openFile(const std::string& path) {
    const QString file = QString::fromStdString(path);
    return run("xdg-open", {file}, file);
}

// Folders are handed to xdg-open exactly like files.
bool QtShell::openFolder(const std::string& path) { return openFile(path); }

bool QtShell::openUrl(const std::string& url) {
    const QString u = QString::fromStdString(url);
    return run("xdg-open", {u}, u);
}

bool QtShell::composeMail(const MailDraft& d) {
    // --utf8 tells xdg-email that the subject and body are UTF-8. The recipients follow the
    // options as plain arguments.
    QStringList args{"--utf8", "--subject", QString::fromStdString(d.subject), "--body",
                     QString::fromStdString(d.body)};
    for (const auto& a : d.attachments)
        args << "--attach" << QString::fromStdString(a);
    for (const auto& t : d.to)
        args << QString::fromStdString(t);
    return run("xdg-email", args, "a new message");
}

} // namespace qbx::ui
