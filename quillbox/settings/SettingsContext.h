#pragma once

#include "quillbox/settings/SettingsFile.h"

#include <string>
#include <vector>

namespace qbx::settings {

// Where the settings live for this run: the settings file and the profile section. Computed once
// at start-up by the main window and read by every part afterwards.
struct SettingsContext {
    std::string path;                // full path of the settings file
    std::string profile = "Default"; // section of the profile keys

    SettingsFile file() const { return SettingsFile(path); }
};

inline constexpr const char* DefaultProfile = "Default";
inline constexpr const char* SettingsFileName = "quillbox.ini";
inline constexpr const char* SendModeSettingsFileName = "scan11.dll"; // also the send-mode marker

// programFolder (with trailing '/') + "quillbox.ini", or + "scan11.dll" in send mode.
std::string settingsFilePath(const std::string& programFolder, bool sendMode);

// The profile section named by the command line: the argument after "profile" (compared without
// regard to case); the last such pair wins; "profile" as the very last argument is ignored.
// "Default" when there is none, when the named profile is empty, and always in send mode.
// `args` are the arguments after the program name.
std::string profileFromArguments(const std::vector<std::string>& args, bool sendMode);

// What the user is told when the settings file exists but cannot be read
// (SettingsFile::unreadableReason gives the reason).
std::string unreadableSettingsMessage(const std::string& path, const std::string& reason);

// The run's context. Until set, programFolder() + "quillbox.ini" with profile "Default".
const SettingsContext& currentSettings();
void setCurrentSettings(SettingsContext context);

} // namespace qbx::settings
