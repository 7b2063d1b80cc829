#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qbx {

enum class MsgIcon { None, Error, Warning, Information, Confirmation };

// Buttons of a message box; several are combined with |.
enum class MsgButton : unsigned {
    None = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
    Retry = 1u << 4,
    Abort = 1u << 5,
    Ignore = 1u << 6,
    Continue = 1u << 7,
    Stop = 1u << 8,
};

constexpr MsgButton operator|(MsgButton a, MsgButton b) {
    return static_cast<MsgButton>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasButton(MsgButton set, MsgButton b) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(b)) != 0;
}

struct FileDialogRequest {
    std::string title;
    std::string initialFolder;
    std::string fileName;   // proposed name (save) or empty
    std::string filter;     // "PDF Files (*.pdf)|*.PDF|All files (*.*)|*.*"
    std::string defaultExt; // without the dot, e.g. "pdf"
};

// Every question or message the core puts to the user goes through here, so that the core
// never shows a window itself and tests can answer and record. Implementations are called on
// the user-interface thread.
class Prompts {
public:
    virtual ~Prompts() = default;

    // A modal message box; returns the button pressed (MsgButton::None when it was closed
    // without one, which callers treat as Cancel or No).
    virtual MsgButton message(std::string_view text, MsgIcon icon, MsgButton buttons,
                              std::string_view caption = {}) = 0;
    // The same box whose default button (the one Enter presses) is `defaultButton`, one of
    // `buttons`: a question whose first answer destroys something makes a harmless answer the
    // default. Stand-ins that do not care answer it as message().
    virtual MsgButton question(std::string_view text, MsgIcon icon, MsgButton buttons,
                               MsgButton defaultButton) {
        (void)defaultButton;
        return message(text, icon, buttons);
    }

    // A one-line input box; nullopt when cancelled.
    virtual std::optional<std::string> input(std::string_view caption, std::string_view prompt,
                                             std::string_view initial) = 0;
    // The same for a password: what is typed is not shown. Stand-ins answer it as input.
    virtual std::optional<std::string> password(std::string_view caption, std::string_view prompt) {
        return input(caption, prompt, {});
    }

    // File dialogs; nullopt when cancelled. The result is a full path.
    virtual std::optional<std::string> saveFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> openFile(const FileDialogRequest& request) = 0;
    // The same, choosing any number of files; none when cancelled. By default one file
    // (openFile).
    virtual std::optional<std::vector<std::string>> openFiles(const FileDialogRequest& request) {
        std::optional<std::string> one = openFile(request);
        if (!one)
            return std::nullopt;
        return std::vector<std::string>{std::move(*one)};
    }

    // The print dialog; the chosen printer's name, nullopt when cancelled.
    virtual std::optional<std::string> choosePrinter() = 0;
};

} // namespace qbx
