#pragma once
// Backends name their option values freely ("ADF Duplex", "Automatic Document Feeder", "Center"):
// they are matched by words, case aside.

#include <cctype>
#include <initializer_list>
#include <string>

namespace qbx::twaindsm {

inline std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline bool containsAny(const std::string& text, std::initializer_list<const char*> keys) {
    const std::string l = lower(text);
    for (const char* k : keys)
        if (l.find(k) != std::string::npos)
            return true;
    return false;
}

} // namespace qbx::twaindsm
