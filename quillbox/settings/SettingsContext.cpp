#include "quillbox/settings/SettingsContext.h"

#include "quillbox/common/ProgramFolder.h"

#include <optional>

namespace qbx::settings {

namespace {

bool equalsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const auto la = static_cast<char>((a[i] >= 'A' && a[i] <= 'Z') ? a[i] - 'A' + 'a' : a[i]);
        if (la != b[i])
            return false;
    }
    return i == a.size() && !b[i];
}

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
    std::string profile;
    if (!sendMode)
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (equalsNoCase(args[i], "profile"))
                profile = args[i + 1];
    return profile.empty() ? DefaultProfile : profile;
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
