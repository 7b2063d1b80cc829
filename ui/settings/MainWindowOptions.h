#pragma once

#include <QString>

#include <array>

namespace qbx::ui {

// The ten entries of the visibility list (bit i of MenuEnableFlags is entry i).
inline constexpr int VisibilityEntryCount = 10;
const std::array<QString, VisibilityEntryCount>& visibilityEntryTexts();
inline constexpr int ToolsOptionsEntry = 5;

} // namespace qbx::ui
