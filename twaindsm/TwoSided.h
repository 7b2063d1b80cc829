#pragma once
// Which of a SANE device's settings scan both sides of each sheet in one pass. Backends spell it
// in their own ways: a source of its own ("ADF Duplex", "Duplex", "Automatic Document Feeder
// (duplex)") or the feeder source with a separate mode option (epson2's "adf-mode": "Simplex",
// "Duplex"). A list with only "ADF Front" and "ADF Back" scans one chosen side per sheet: no
// setting of it gives both sides of one sheet, so such a device is one-sided here.

#include <string>
#include <vector>

namespace qbx::twaindsm {

struct TwoSided {
    std::string source;      // the value of the "source" option; empty: no two-sided scanning
    std::string adfMode;     // the value of the "adf-mode" option, empty when it is not needed
    std::string simplexMode; // the "adf-mode" value for one side (set back for one-sided scans)
    bool available() const { return !source.empty(); }
};

bool isFeederSource(const std::string& source);
// A source that scans both sides of a sheet.
bool isTwoSidedSource(const std::string& source);
// A feeder source that scans only one named side ("ADF Back"); never chosen for one-sided scans.
bool isOneSideOnlySource(const std::string& source);

// sources: the "source" option's list; adfModes: the "adf-mode" option's list (empty: none).
TwoSided findTwoSided(const std::vector<std::string>& sources,
                      const std::vector<std::string>& adfModes);

} // namespace qbx::twaindsm
