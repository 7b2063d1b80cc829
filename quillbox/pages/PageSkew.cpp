/*
 * Converts a page's skew angle to and from the text kept in pages.ini's "Skew" section, and reads
 * or writes one page's entry there. Angles are kept to hundredths of a degree; an angle that
 * rounds to zero, or is not finite, is stored as no entry at all.
 */
#include "quillbox/pages/PageSkew.h"

#include "quillbox/settings/SettingsFile.h"

#include <charconv>
#include <cmath>

namespace qbx::pages {

namespace {

std::string withSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

} // namespace

std::string skewValue(double degrees) {
    // Rounded first, so 0.004 becomes 0 and is stored as nothing.
    const double rounded = std::round(degrees * 100) / 100;
    if (!std::isfinite(rounded) || rounded == 0)
        return {};
    char buf[32];
    // Never through the C locale: a comma decimal would not read back.
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 2);
    // A failed conversion leaves the text empty, which reads as no angle.
    std::string text(buf, ec == std::errc() ? end : buf);
    // Trailing zeros and a bare point go: "-1.50" becomes "-1.5", "2.00" becomes "2".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

double parseSkewValue(const std::string& value) {
    double degrees = 0;
    const char* first = value.data();
    const char* last = first + value.size();
    // The whole string must be a number: "1.5 " with its trailing space, or a leading '+', reads
    // as 0.
    const auto [end, ec] = std::from_chars(first, last, degrees);
    if (ec != std::errc() || end != last || !std::isfinite(degrees) || std::abs(degrees) > 45)
        return 0;
    return degrees;
}

double storedSkew(const std::string& folder, const std::string& fileName) {
    const settings::SettingsFile ini(withSlash(folder) + "pages.ini");
    return parseSkewValue(ini.ReadString(kSkewSection, fileName, ""));
}

void storeSkew(const std::string& folder, const std::string& fileName, double degrees) {
    settings::SettingsFile ini(withSlash(folder) + "pages.ini");
    const std::string value = skewValue(degrees);
    // An empty value means no angle, so the key is removed.
    if (value.empty())
        ini.DeleteKey(kSkewSection, fileName);
    else
        ini.WriteString(kSkewSection, fileName, value);
}

} // namespace qbx::pages
