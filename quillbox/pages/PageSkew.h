#pragma once

// The skew of a page, measured when it came in (the Deskew setting): the page file stays as
// scanned, byte for byte, and the angle is kept beside it in pages.ini (section "Skew", key =
// the page file's name, as the marks are), for Make PDF to straighten the page as it places it.

#include <optional>
#include <string>

namespace qbx::pages {

inline constexpr const char* kSkewSection = "Skew";

// The stored form of an angle: degrees with at most two decimals, "-1.75"; "" for 0.
std::string skewValue(double degrees);
// A stored value read back; text that is no angle within +-45 degrees reads as none (0).
double parseSkewValue(const std::string& value);

// The angle kept for page `fileName` of `folder` (with or without trailing '/'); 0 when none.
double storedSkew(const std::string& folder, const std::string& fileName);
// Keeps (or, for 0, removes) the angle of a page written without a page store. Throws
// qbx::Error when pages.ini cannot be written.
void storeSkew(const std::string& folder, const std::string& fileName, double degrees);

} // namespace qbx::pages
