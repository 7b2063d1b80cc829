/*
 * Works out where this run's settings live and holds one process-wide context for them. The path
 * joins the program folder with the normal or send-mode file name, and the profile comes from the
 * command line. currentSettings fills in the normal file and default profile on first use, unless
 * setCurrentSettings came first.
 */
#include "quillbox/settings/SettingsContext.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/common/ProgramFolder.h"

#include <optional>

namespace qbx::settings {

namespace {

std::optional<SettingsContext>& current() {
    static std::optional<SettingsContext> context;
    return context;
}

} // namespace

std::string settingsFilePath(const std::string& programFolder, bool sendMode) {
    return withTrailingSlash(programFolder) +
           (sendMode ? SendModeSettingsFileName : SettingsFileName);
}

std::string profileFromArguments(const std::vector<std::string>& args, bool sendMode) {
    // In send mode any "profile" argument is ignored; an empty name, such as "profile" followed by
    // "", also becomes DefaultProfile.
    const std::string profile = sendMode ? std::string() : GetArgument(args, "profile");
    return profile.empty() ? DefaultProfile : profile;
}

std::string unreadableSettingsMessage(const std::string& path, const std::string& reason) {
    return "Cannot read the settings file " + path + ": " + reason +
           ". Quillbox starts with default settings and will not change the file.";
}

const SettingsContext& currentSettings() {
    auto& c = current();
    if (!c)
        c = SettingsContext{settingsFilePath(programFolder(), false), DefaultProfile};
    return *c;
}

void setCurrentSettings(SettingsContext context) {
    current() = std::move(context);
}

} // namespace qbx::settings
