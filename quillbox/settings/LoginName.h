#pragma once

// The user's full name as the system knows it, for the author of the PDFs the user makes.

#include <functional>
#include <optional>
#include <string>

namespace qbx::settings {

// The GECOS field of the login's entry in the password database; nullopt without an entry.
using GecosLookup = std::function<std::optional<std::string>()>;

// The full name: the GECOS field up to its first comma; empty when there is none.
std::string LoginFullName();
// Replaces the password database lookup (tests); an empty function restores it.
void SetGecosLookup(GecosLookup lookup);

} // namespace qbx::settings
