/*
 * Sorts SANE "source" and "adf-mode" strings by keyword and picks the settings that scan both
 * sides of a sheet in one pass. findTwoSided prefers a source that names two-sided scanning
 * itself. Failing that, it pairs a feeder source with a two-sided adf-mode and keeps a one-sided
 * mode for setting back.
 */
#include "twaindsm/TwoSided.h"

#include "twaindsm/OptionText.h"

namespace qbx::twaindsm {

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
    // A feeder source naming a back side that is not itself two-sided, so one setting of it gives
    // only one side of each sheet.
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
    // Only the first two-sided mode and the first other mode are kept; {"Simplex", "Duplex"} gives
    // simplexMode "Simplex" and duplexMode "Duplex".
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
    // The first feeder source that does not name a single side carries the duplex mode; with none,
    // the result stays unavailable.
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
