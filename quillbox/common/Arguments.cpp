#include "Arguments.h"

#include <algorithm>

namespace qbx {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return out;
}

std::string GetArgument(const std::vector<std::string>& args, std::string_view name) {
    const std::string key = lowerAscii(name);
    std::string value;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (lowerAscii(args[i]) == key)
            value = args[i + 1];
    return value;
}

bool HasArgument(const std::vector<std::string>& args, std::string_view text) {
    return std::find(args.begin(), args.end(), text) != args.end();
}

} // namespace qbx
