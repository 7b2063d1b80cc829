#pragma once

#include "quillbox/common/Prompts.h"
#include "quillbox/common/Shell.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qbx::test {

// Answers the core's questions from a script and records every call, so a test can say
// "answer No to Delete this page?" and check the text that was shown.
class ScriptedPrompts : public Prompts {
public:
    struct Shown {
        std::string kind; // "message", "input", "save", "open", "print"
        std::string text; // message text, prompt, or dialog title
        MsgIcon icon = MsgIcon::None;
        MsgButton buttons = MsgButton::None;
        MsgButton defaultButton = MsgButton::None; // a question's default; None for a message
    };

    std::deque<MsgButton> messageAnswers;               // empty queue: the first offered button
    std::deque<std::optional<std::string>> inputAnswers; // empty queue: cancelled
    std::deque<std::optional<std::string>> fileAnswers;  // save and open dialogs
    std::deque<std::optional<std::string>> printerAnswers;
    std::vector<Shown> shown;
    std::vector<FileDialogRequest> fileRequests;

    MsgButton message(std::string_view text, MsgIcon icon, MsgButton buttons,
                      std::string_view caption = {}) override {
        (void)caption;
        shown.push_back({"message", std::string(text), icon, buttons});
        if (!messageAnswers.empty()) {
            const MsgButton b = messageAnswers.front();
            messageAnswers.pop_front();
            return b;
        }
        for (unsigned bit = 1; bit <= unsigned(MsgButton::Stop); bit <<= 1)
            if (static_cast<unsigned>(buttons) & bit)
                return static_cast<MsgButton>(bit);
        return MsgButton::None;
    }

    // Unscripted, a question gets its default button, as Enter would give.
    MsgButton question(std::string_view text, MsgIcon icon, MsgButton buttons,
                       MsgButton defaultButton) override {
        const bool scripted = !messageAnswers.empty();
        const MsgButton answer = message(text, icon, buttons);
        shown.back().defaultButton = defaultButton;
        return scripted ? answer : defaultButton;
    }

    std::optional<std::string> input(std::string_view caption, std::string_view prompt,
                                     std::string_view initial) override {
        (void)caption;
        (void)initial;
        shown.push_back({"input", std::string(prompt), MsgIcon::None, MsgButton::None});
        return pop(inputAnswers);
    }

    std::optional<std::string> saveFile(const FileDialogRequest& r) override {
        shown.push_back({"save", r.title, MsgIcon::None, MsgButton::None});
        fileRequests.push_back(r);
        return pop(fileAnswers);
    }

    std::optional<std::string> openFile(const FileDialogRequest& r) override {
        shown.push_back({"open", r.title, MsgIcon::None, MsgButton::None});
        fileRequests.push_back(r);
        return pop(fileAnswers);
    }

    std::optional<std::string> choosePrinter() override {
        shown.push_back({"print", {}, MsgIcon::None, MsgButton::None});
        return pop(printerAnswers);
    }

    // Texts of the message boxes shown so far.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& s : shown)
            if (s.kind == "message")
                out.push_back(s.text);
        return out;
    }

private:
    static std::optional<std::string> pop(std::deque<std::optional<std::string>>& q) {
        if (q.empty())
            return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
};

// Records what the core asked the desktop to do.
class RecordingShell : public Shell {
public:
    std::vector<std::string> openedFiles, openedFolders, openedUrls;
    std::vector<MailDraft> mails;
    bool succeed = true;

    bool openFile(const std::string& p) override { openedFiles.push_back(p); return succeed; }
    bool openFolder(const std::string& p) override { openedFolders.push_back(p); return succeed; }
    bool openUrl(const std::string& u) override { openedUrls.push_back(u); return succeed; }
    bool composeMail(const MailDraft& d) override { mails.push_back(d); return succeed; }
};

} // namespace qbx::test
