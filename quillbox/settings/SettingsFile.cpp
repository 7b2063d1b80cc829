#include "quillbox/settings/SettingsFile.h"

#include "quillbox/common/Error.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx::settings {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// The file split into lines, each without its "\n" (a CR of a CRLF file stays on the line so
// untouched lines are written back byte for byte).
struct IniText {
    std::vector<std::string> lines;
    bool crlf = false;        // new lines get "\r\n" when the file already uses it
    bool finalNewline = true; // whether the last line ended with "\n"
};

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, trimmed
    std::size_t equals = 0; // position of the first "=" for a key line
};

ParsedLine parseLine(std::string_view line) {
    ParsedLine p;
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';')
        return p;
    if (t.front() == '[') {
        t.remove_prefix(1);
        const auto close = t.find(']');
        p.kind = LineKind::Section;
        p.name = trim(close == std::string_view::npos ? t : t.substr(0, close));
        return p;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return p; // no "=": not a key, ignored by reads
    p.kind = LineKind::Key;
    p.name = trim(line.substr(0, eq));
    p.equals = eq;
    if (p.name.empty())
        p.kind = LineKind::Other;
    return p;
}

std::string valueOf(std::string_view line, const ParsedLine& p) {
    std::string_view v = line.substr(p.equals + 1);
    if (!v.empty() && v.back() == '\r')
        v.remove_suffix(1);
    return std::string(v);
}

std::optional<std::string> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, std::size_t(n));
    }
    ::close(fd);
    return data;
}

IniText load(const std::string& path) {
    IniText t;
    const auto data = readWholeFile(path);
    if (!data || data->empty())
        return t;
    std::size_t start = 0;
    while (start < data->size()) {
        const auto nl = data->find('\n', start);
        if (nl == std::string::npos) {
            t.lines.emplace_back(data->substr(start));
            t.finalNewline = false;
            break;
        }
        t.lines.emplace_back(data->substr(start, nl - start));
        start = nl + 1;
    }
    t.crlf = !t.lines.empty() && !t.lines.front().empty() && t.lines.front().back() == '\r';
    return t;
}

[[noreturn]] void refuse(const std::string& path) {
    throw Error("Unable to write to " + path, path);
}

// Replaces the file with the text in one rename, flushed to disk before the call returns.
void store(const std::string& path, const IniText& t) {
    std::string data;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        data += t.lines[i];
        if (i + 1 < t.lines.size() || t.finalNewline)
            data += '\n';
    }

    // Write through a symbolic link to the file it names, rather than replacing the link.
    std::string target = path;
    {
        std::error_code ec;
        if (std::filesystem::is_symlink(path, ec)) {
            auto resolved = std::filesystem::weakly_canonical(path, ec);
            if (!ec)
                target = resolved.string();
        }
    }

    // A file without write permission is read-only for us even where the folder would let a
    // rename replace it (and even for root): the user marked it so.
    std::optional<mode_t> keepMode;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
            ::access(target.c_str(), W_OK) != 0)
            refuse(path);
        keepMode = st.st_mode & 07777;
    }

    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // A new file gets 0666 less the umask from the kernel, like any file the user creates.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        static unsigned serial = 0;
        tmp = folder + "." + base + "." + std::to_string(::getpid()) + "." +
              std::to_string(++serial) + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        refuse(path);
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += std::size_t(n);
    }
    ok = ok && (!keepMode || ::fchmod(fd, *keepMode) == 0) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        refuse(path);
    }
    // Make the rename itself durable.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void checkSection(std::string_view section) {
    if (trim(section).empty() || trim(section) != section ||
        section.find_first_of("]\r\n") != std::string_view::npos)
        throw Error("Invalid settings section name: " + std::string(section));
}

void checkKey(std::string_view key) {
    if (trim(key).empty() || trim(key) != key ||
        key.find_first_of("=\r\n") != std::string_view::npos || key.front() == '[' ||
        key.front() == ';')
        throw Error("Invalid settings key name: " + std::string(key));
}

std::string oneLine(std::string_view value) {
    std::string v(value);
    for (char& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    return v;
}

// Finds the first line holding the key in any section of that name.
std::optional<std::size_t> findKey(const IniText& t, std::string_view section,
                                   std::string_view key) {
    bool inSection = false;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        const ParsedLine p = parseLine(t.lines[i]);
        if (p.kind == LineKind::Section)
            inSection = equalsNoCase(p.name, section);
        else if (inSection && p.kind == LineKind::Key && equalsNoCase(p.name, key))
            return i;
    }
    return std::nullopt;
}

void setValue(IniText& t, std::string_view section, std::string_view key, std::string_view value) {
    const std::string v = oneLine(value);
    const std::string eol = t.crlf ? "\r" : "";
    if (auto at = findKey(t, section, key)) {
        std::string& line = t.lines[*at];
        const ParsedLine p = parseLine(line);
        const bool hadCr = !line.empty() && line.back() == '\r';
        line = line.substr(0, p.equals + 1) + v + (hadCr ? "\r" : "");
        return;
    }
    // Append to the first section of that name, after its last non-blank line.
    std::optional<std::size_t> insertAt;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        const ParsedLine p = parseLine(t.lines[i]);
        if (p.kind != LineKind::Section || !equalsNoCase(p.name, section))
            continue;
        std::size_t last = i;
        for (std::size_t j = i + 1; j < t.lines.size(); ++j) {
            if (parseLine(t.lines[j]).kind == LineKind::Section)
                break;
            if (!trim(t.lines[j]).empty())
                last = j;
        }
        insertAt = last + 1;
        break;
    }
    const std::string line = std::string(key) + "=" + v + eol;
    if (insertAt) {
        if (*insertAt == t.lines.size() && !t.finalNewline)
            t.finalNewline = true; // the old last line needs its newline before ours
        t.lines.insert(t.lines.begin() + std::ptrdiff_t(*insertAt), line);
        return;
    }
    if (!t.lines.empty()) {
        t.finalNewline = true;
        if (!trim(t.lines.back()).empty())
            t.lines.push_back(eol);
    }
    t.lines.push_back("[" + std::string(section) + "]" + eol);
    t.lines.push_back(line);
    t.finalNewline = true;
}

std::optional<std::string> lookup(const std::string& path, std::string_view section,
                                  std::string_view key) {
    const IniText t = load(path);
    const auto at = findKey(t, section, key);
    if (!at)
        return std::nullopt;
    const std::string& line = t.lines[*at];
    return valueOf(line, parseLine(line));
}

std::optional<int32_t> parseInteger(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 1 && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty() || s.front() == '-' || s.front() == '+')
        return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    if (base == 16) {
        // Hexadecimal is a 32-bit pattern: $FFFFFFFF is -1.
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    if (negative) {
        if (magnitude > 2147483648ull)
            return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
    if (magnitude > 2147483647ull)
        return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

std::optional<double> parseFloat(std::string_view text, char separator) {
    std::string s(trim(text));
    if (s.empty())
        return std::nullopt;
    if (separator != '.') {
        const auto pos = s.find(separator);
        if (pos != std::string::npos) {
            if (s.find('.') != std::string::npos)
                return std::nullopt;
            s[pos] = '.';
        }
    }
    const char* first = s.data();
    if (*first == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

char localeDecimalSeparator() {
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return '.';
    const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
    const char sep = (radix && radix[0] && !radix[1]) ? radix[0] : '.';
    ::freelocale(loc);
    return sep;
}

std::string formatFloat(double value, char decimalSeparator) {
    char buf[64];
    std::string text;
    for (int precision = 1; precision <= 15; ++precision) {
        const auto r =
            std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
        text.assign(buf, r.ptr);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        if (back == value)
            break;
    }
    for (char& c : text)
        if (c == '.')
            c = decimalSeparator;
    return text;
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
    auto v = lookup(path_, section, key);
    if (!v)
        return std::string(defaultValue);
    if (v->size() > MaxValueLength) {
        v->resize(MaxValueLength);
        // Do not leave half a UTF-8 character at the cut.
        std::size_t n = v->size(), back = 0;
        while (back < 3 && n > back &&
               (static_cast<unsigned char>((*v)[n - 1 - back]) & 0xC0) == 0x80)
            ++back;
        if (n > back) {
            const auto lead = static_cast<unsigned char>((*v)[n - 1 - back]);
            const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > back + 1)
                v->resize(n - 1 - back);
        }
    }
    return *v;
}

void SettingsFile::WriteString(std::string_view section, std::string_view key,
                               std::string_view value) {
    checkSection(section);
    checkKey(key);
    IniText t = load(path_);
    setValue(t, section, key, value);
    store(path_, t);
}

void SettingsFile::WriteStrings(std::string_view section,
                                const std::vector<std::pair<std::string, std::string>>& values) {
    checkSection(section);
    for (const auto& [key, value] : values)
        checkKey(key);
    IniText t = load(path_);
    for (const auto& [key, value] : values)
        setValue(t, section, key, value);
    store(path_, t);
}

bool SettingsFile::KeyExists(std::string_view section, std::string_view key) const {
    return lookup(path_, section, key).has_value();
}

int32_t SettingsFile::ReadInteger(std::string_view section, std::string_view key,
                                  int32_t defaultValue) const {
    const auto v = lookup(path_, section, key);
    if (!v)
        return defaultValue;
    return parseInteger(*v).value_or(defaultValue);
}

void SettingsFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key,
                            bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void SettingsFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

double SettingsFile::ReadFloat(std::string_view section, std::string_view key,
                               double defaultValue) const {
    const auto v = lookup(path_, section, key);
    if (!v)
        return defaultValue;
    return parseFloat(*v, localeDecimalSeparator()).value_or(defaultValue);
}

void SettingsFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    if (!std::isfinite(value))
        throw Error("Invalid number for settings key " + std::string(key));
    WriteString(section, key, formatFloat(value, localeDecimalSeparator()));
}

void SettingsFile::DeleteKey(std::string_view section, std::string_view key) {
    IniText t = load(path_);
    bool inSection = false, removed = false;
    std::vector<std::string> kept;
    kept.reserve(t.lines.size());
    for (auto& line : t.lines) {
        const ParsedLine p = parseLine(line);
        if (p.kind == LineKind::Section)
            inSection = equalsNoCase(p.name, section);
        else if (inSection && p.kind == LineKind::Key && equalsNoCase(p.name, key)) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    if (!removed)
        return;
    t.lines = std::move(kept);
    if (t.lines.empty())
        t.finalNewline = true;
    store(path_, t);
}

} // namespace qbx::settings
