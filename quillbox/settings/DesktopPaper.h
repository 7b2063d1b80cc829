#pragma once

#include "quillbox/settings/Options.h"

namespace qbx::settings {

// The page size the desktop asks for, used wherever no page size is stored: the PAPERSIZE
// variable, else the paper of the locale's LC_PAPER, else the system paper of libpaper
// (PAPERCONF, /etc/papersize), else A4. Reads the environment on each call.
PageSize desktopPageSize();

} // namespace qbx::settings
