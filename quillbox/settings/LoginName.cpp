/*
 * Gives the login's full name from the GECOS field of its password database entry, read with
 * getpwuid_r unless a function set by SetGecosLookup stands in for that read.
 */
#include "quillbox/settings/LoginName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qbx::settings {

namespace {

std::optional<std::string> passwordDatabaseGecos() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system sets no limit; a 16384-byte buffer serves then.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_gecos)
        return std::nullopt;
    return std::string(found->pw_gecos);
}

GecosLookup& lookup() {
    static GecosLookup l;
    return l;
}

} // namespace

std::string LoginFullName() {
    const std::optional<std::string> gecos = lookup() ? lookup()() : passwordDatabaseGecos();
    if (!gecos)
        return {};
    // The other GECOS fields (room, telephone numbers) follow after commas.
    return gecos->substr(0, gecos->find(','));
}

void SetGecosLookup(GecosLookup l) {
    lookup() = std::move(l);
}

} // namespace qbx::settings
