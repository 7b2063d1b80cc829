#pragma once

#include "quillbox/common/Prompts.h"
#include "quillbox/common/Shell.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace qbx::ui {

// Message boxes and dialogs for the core. Each opens over the window the user is in (a modal
// dialog, else the active window, else the window given here), raised, so none opens hidden
// behind another window.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    MsgButton message(std::string_view text, MsgIcon icon, MsgButton buttons,
                      std::string_view caption = {}) override;
    MsgButton question(std::string_view text, MsgIcon icon, MsgButton buttons,
                       MsgButton defaultButton) override;
    std::optional<std::string> input(std::string_view caption, std::string_view prompt,
                                     std::string_view initial) override;
    std::optional<std::string> password(std::string_view caption,
                                        std::string_view prompt) override;
    std::optional<std::string> saveFile(const FileDialogRequest& request) override;
    std::optional<std::string> openFile(const FileDialogRequest& request) override;
    std::optional<std::vector<std::string>> openFiles(const FileDialogRequest& request) override;
    std::optional<std::string> choosePrinter() override;

private:
    QWidget* owner() const;
    MsgButton show(std::string_view text, MsgIcon icon, MsgButton buttons, std::string_view caption,
                   MsgButton defaultButton);

    QWidget* parent_;
};

// The desktop through xdg-open and xdg-email. Each returns false when the tool cannot be
// started; a tool that starts but then fails (no program for the file type, no mail program)
// is reported in a message box when it ends, since the caller has long moved on by then.
class QtShell : public Shell {
public:
    bool openFile(const std::string& path) override;
    bool openFolder(const std::string& path) override;
    bool openUrl(const std::string& url) override;
    bool composeMail(const MailDraft& draft) override;

private:
    static bool run(const QString& tool, const QStringList& args, const QString& what);
};

} // namespace qbx::ui
