/*
 * Keeps a ten-slot recent-file list in keys File1..File10 of one profile section, read afresh from
 * the settings file on each use. AddRecentFile reads the whole list, rebuilds only the slots that
 * change and writes them back in one WriteStrings call.
 */
#include "quillbox/delivery/RecentFiles.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/settings/Options.h"

#include <utility>
#include <vector>

namespace qbx::delivery {

std::array<std::string, kRecentFileCount> ReadRecentFiles(const settings::SettingsFile& file,
                                                          const std::string& profile) {
    std::array<std::string, kRecentFileCount> list;
    for (int n = 1; n <= kRecentFileCount; ++n)
        list[size_t(n - 1)] = file.ReadString(profile, settings::recentFileKey(n), "");
    return list;
}

void AddRecentFile(settings::SettingsFile& file, const std::string& profile,
                   const std::string& path) {
    const auto list = ReadRecentFiles(file, profile);
    const std::string wanted = lowerAscii(path);
    // k is the last slot rewritten. A match in slots 1..9 stops the shift there, overwriting the
    // old copy. Otherwise k stays 10 and the old File10 is lost. Example: a match at File4 writes
    // File1=path and File2..File4 = old File1..File3, leaving File5..File10 untouched.
    int k = kRecentFileCount;
    // The loop stops before slot 10, since a match there needs no search: k = 10 drops it anyway.
    for (int n = 1; n < kRecentFileCount; ++n)
        if (lowerAscii(list[size_t(n - 1)]) == wanted)
            k = n;
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back(settings::recentFileKey(1), path);
    for (int j = 2; j <= k; ++j)
        values.emplace_back(settings::recentFileKey(j), list[size_t(j - 2)]);
    file.WriteStrings(profile, values);
}

void ClearRecentFiles(settings::SettingsFile& file, const std::string& profile) {
    for (int n = 1; n <= kRecentFileCount; ++n)
        file.DeleteKey(profile, settings::recentFileKey(n));
}

std::string recentCaption(int n, const std::string& path) {
    // Slot 1 gets accelerator "&0", slot 10 gets "&9".
    std::string caption = "&" + std::to_string(n - 1) + " ";
    for (char c : path) {
        caption += c;
        if (c == '&')
            caption += '&';
    }
    return caption;
}

} // namespace qbx::delivery
