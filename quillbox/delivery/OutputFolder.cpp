/*
 * Finds the folder the launcher opens by looking in three places in turn: section Scan's OutPath,
 * then the default profile's OutPath, then the program's default output folder.
 */
#include "quillbox/delivery/OutputFolder.h"

#include "quillbox/common/ProgramFolder.h"
#include "quillbox/settings/SettingsContext.h"

namespace qbx::delivery {

std::string launcherFolder(const std::string& programFolder, const settings::SettingsFile& f) {
    std::string folder = f.ReadString("Scan", "OutPath", "");
    if (folder.empty())
        folder = f.ReadString(settings::DefaultProfile, "OutPath", "");
    if (folder.empty())
        folder = defaultOutputFolder(programFolder);
    // The size > 1 bound keeps a lone "/" intact, so the root folder survives trimming.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace qbx::delivery
