/*
 * Reads one integer setting without guessing. An absent key gives the fallback. A present value,
 * once trimmed of spaces and tabs, must be all digits, parse to the end and lie in [low, high].
 * Otherwise `problem` gets a message quoting the raw value and nullopt is returned.
 */
#include "quillbox/delivery/SettingValue.h"

#include <charconv>

namespace qbx::delivery {

std::optional<int> readStrictInteger(const settings::SettingsFile& f, const std::string& section,
                                     const std::string& key, int fallback, int low, int high,
                                     const std::string& allowed, std::string& problem) {
    if (!f.KeyExists(section, key))
        return fallback;
    const std::string raw = f.ReadString(section, key, "");
    const size_t b = raw.find_first_not_of(" \t");
    const size_t e = raw.find_last_not_of(" \t");
    const std::string text = b == std::string::npos ? std::string() : raw.substr(b, e - b + 1);
    int value = 0;
    const char* end = text.data() + text.size();
    // Only digits pass, so a sign, a decimal point or "0x" fails at once. from_chars still rejects
    // a digit string too large for int.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        const auto [p, ec] = std::from_chars(text.data(), end, value);
        if (ec == std::errc() && p == end && value >= low && value <= high)
            return value;
    }
    problem = key + "=" + raw + " in section [" + section +
              "] of the settings file is not valid: " + allowed + ".";
    return std::nullopt;
}

} // namespace qbx::delivery
