#include "twaindsm/TwoSided.h"

#include <cctype>
#include <initializer_list>

namespace qbx::twaindsm {

namespace {

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> keys) {
    const std::string l = lower(text);
    for (const char* k : keys)
        if (l.find(k) != std::string::npos)
            return true;
    return false;
}

} // namespace

bool isTwoSidedSource(const std::string& source) {
    return containsAny(source, {"duplex", "two-sided", "two sided", "2-sided", "double-sided",
                                "double sided", "both sides"});
}

bool isFeederSource(const std::string& source) {
    // "Duplex" and "Simplex" alone are feeder sources on backends that name no feeder.
    return containsAny(source, {"adf", "feeder", "automatic document", "simplex"}) ||
           isTwoSidedSource(source);
}

bool isOneSideOnlySource(const std::string& source) {
    return isFeederSource(source) && !isTwoSidedSource(source) && containsAny(source, {"back"});
}

TwoSided findTwoSided(const std::vector<std::string>& sources,
                      const std::vector<std::string>& adfModes) {
    TwoSided found;
    for (const auto& s : sources)
        if (isTwoSidedSource(s)) {
            found.source = s;
            return found;
        }
    std::string duplexMode, simplexMode;
    for (const auto& m : adfModes) {
        if (isTwoSidedSource(m)) {
            if (duplexMode.empty())
                duplexMode = m;
        } else if (simplexMode.empty()) {
            simplexMode = m;
        }
    }
    if (duplexMode.empty())
        return found;
    for (const auto& s : sources)
        if (isFeederSource(s) && !isOneSideOnlySource(s)) {
            found.source = s;
            found.adfMode = duplexMode;
            found.simplexMode = simplexMode;
            return found;
        }
    return found;
}

} // namespace qbx::twaindsm
