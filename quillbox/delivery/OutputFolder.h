#pragma once

// The folder the launcher (pathlet) opens: where Make PDF writes its files.

#include "quillbox/settings/SettingsFile.h"

#include <string>

namespace qbx::delivery {

// Key OutPath of section "Scan" when that holds a value; else OutPath of the default profile,
// which is where the main program keeps it (a launcher reading "Scan" alone would open the
// default folder while the PDFs go elsewhere); else defaultOutputFolder(programFolder). The
// folder is not tested here. A trailing '/' is dropped.
std::string launcherFolder(const std::string& programFolder, const settings::SettingsFile& file);

} // namespace qbx::delivery
