#pragma once

// The list of the last ten PDF files made, kept in the profile section under "File1" (most
// recent) to "File10". Read from the settings file at every use; nothing is cached.

#include "quillbox/settings/SettingsFile.h"

#include <array>
#include <string>

namespace qbx::delivery {

inline constexpr int kRecentFileCount = 10;

// Slot n - 1 holds key "File" + n; an absent key is an empty slot.
std::array<std::string, kRecentFileCount> ReadRecentFiles(const settings::SettingsFile& file,
                                                          const std::string& profile);

// Puts `path` at the top: an entry equal to it in lower case moves up (the last such entry among
// slots 1 to 9), otherwise every entry moves down one and the tenth drops out. Written in one
// replacement of the settings file.
void AddRecentFile(settings::SettingsFile& file, const std::string& profile,
                   const std::string& path);

// Removes the keys File1 .. File10.
void ClearRecentFiles(settings::SettingsFile& file, const std::string& profile);

// Menu caption of slot n (1-based): "&" + (n - 1) + " " + path, with any "&" of the path
// doubled so that the menu shows it instead of taking it as an accelerator.
std::string recentCaption(int n, const std::string& path);

} // namespace qbx::delivery
