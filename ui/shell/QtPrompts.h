#pragma once

#include "quillbox/common/Prompts.h"
#include "quillbox/common/Shell.h"

class QWidget;

namespace qbx::ui {

// Message boxes and dialogs for the core, parented to the main window.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    MsgButton message(std::string_view text, MsgIcon icon, MsgButton buttons,
                      std::string_view caption = {}) override;
    std::optional<std::string> input(std::string_view caption, std::string_view prompt,
                                     std::string_view initial) override;
    std::optional<std::string> password(std::string_view caption,
                                        std::string_view prompt) override;
    std::optional<std::string> saveFile(const FileDialogRequest& request) override;
    std::optional<std::string> openFile(const FileDialogRequest& request) override;
    std::optional<std::string> choosePrinter() override;

private:
    QWidget* parent_;
};

// The desktop through QDesktopServices and xdg-email.
class QtShell : public Shell {
public:
    bool openFile(const std::string& path) override;
    bool openFolder(const std::string& path) override;
    bool openUrl(const std::string& url) override;
    bool composeMail(const MailDraft& draft) override;
};

} // namespace qbx::ui
