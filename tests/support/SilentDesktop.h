#pragma once

#include "quillbox/common/Prompts.h"
#include "quillbox/common/Shell.h"

#include <functional>
#include <optional>
#include <string>

namespace qbx::test {

// Prompts for programs that run the windows without a person: every dialog is dismissed at
// once. onMessage, when set, sees each message text first (a driver may treat any message as a
// fault of its run).
class SilentPrompts : public Prompts {
public:
    std::function<void(std::string_view text)> onMessage;

    MsgButton message(std::string_view text, MsgIcon, MsgButton, std::string_view) override {
        if (onMessage)
            onMessage(text);
        return MsgButton::None;
    }
    std::optional<std::string> input(std::string_view, std::string_view,
                                     std::string_view) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> choosePrinter() override { return std::nullopt; }
};

// A desktop that does nothing and answers `result` to every request.
class SilentShell : public Shell {
public:
    explicit SilentShell(bool result = true) : result_(result) {}
    bool openFile(const std::string&) override { return result_; }
    bool openFolder(const std::string&) override { return result_; }
    bool openUrl(const std::string&) override { return result_; }
    bool composeMail(const MailDraft&) override { return result_; }

private:
    bool result_;
};

} // namespace qbx::test
