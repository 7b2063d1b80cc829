#pragma once

// Settings whose wrong value must not be guessed: a server's port and its security level. A
// value that is there but cannot be used is an error naming the key, never the default, so a
// typo cannot send a password in the clear or to another port.

#include "quillbox/settings/SettingsFile.h"

#include <optional>
#include <string>

namespace qbx::delivery {

// The whole decimal number (blanks around it allowed) under `key` in `section`; `fallback` when
// the key is absent. A value that is empty, not such a number or outside [low, high] gives
// nullopt and sets `problem` to "<key>=<value> in section [<section>] of the settings file is
// not valid: " + `allowed` + "."; `problem` is left alone otherwise.
std::optional<int> readStrictInteger(const settings::SettingsFile& file, const std::string& section,
                                     const std::string& key, int fallback, int low, int high,
                                     const std::string& allowed, std::string& problem);

} // namespace qbx::delivery
