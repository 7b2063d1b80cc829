#include "quillbox/settings/SettingsFile.h"

#include "quillbox/common/AtomicFile.h"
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
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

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
    bool bom = false;         // the file starts with a UTF-8 byte-order mark, kept by writes
};

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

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

// Text the reader cannot take line by line. Rewriting such a file with our lines in it would
// leave the user's settings unreadable for every program, so it counts as unreadable.
std::optional<std::string> unreadableText(std::string_view data) {
    if (data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF")
        return "it is UTF-16 text, which Quillbox does not read";
    return std::nullopt;
}

// What tells one version of a file from another without reading it.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};

    bool operator==(const FileIdentity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

int64_t nanoseconds(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// File times advance in ticks of a few milliseconds (two seconds on FAT), so a file rewritten
// in place with the same size within one tick of our read keeps its identity. Only a file
// whose last change is this much older than our read is served from memory afterwards.
constexpr int64_t SettledAfterNs = 2'000'000'000;

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// A file's text as read once: its bytes, its lines as views into them, and where each section
// is. Built in place and never moved, so the views stay valid.
struct Content {
    std::string data; // the file as read
    bool bom = false;
    bool crlf = false;
    bool finalNewline = true;
    std::vector<std::string_view> lines;
    // Lower-case section name -> the line ranges [first, end) of its sections, in file order.
    std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> sections;
    // For large sections, made at their first lookup (under the registry's lock): lower-case
    // key -> the first line holding it.
    mutable std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> keys;
};

// Sections up to this many lines are searched line by line; larger ones get an index.
constexpr std::size_t ScannedSectionLines = 256;

std::shared_ptr<const Content> makeContent(std::string data) {
    auto c = std::make_shared<Content>();
    c->data = std::move(data);
    std::string_view rest = c->data;
    if (rest.substr(0, Utf8Bom.size()) == Utf8Bom) {
        c->bom = true;
        rest.remove_prefix(Utf8Bom.size());
    }
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            c->lines.push_back(rest);
            c->finalNewline = false;
            break;
        }
        c->lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    c->crlf = !c->lines.empty() && !c->lines.front().empty() && c->lines.front().back() == '\r';

    std::vector<std::pair<std::size_t, std::size_t>>* open = nullptr;
    for (std::size_t i = 0; i < c->lines.size(); ++i) {
        const std::string_view t = trim(c->lines[i]);
        if (t.empty() || t.front() != '[')
            continue;
        if (open)
            open->back().second = i;
        open = &c->sections[lowered(parseLine(t).name)];
        open->emplace_back(i + 1, c->lines.size());
    }
    return c;
}

// The line of the first occurrence of the key in any section of that name. The caller holds
// the registry's lock (the index of a large section is made here).
std::optional<std::size_t> findLine(const Content& c, std::string_view section,
                                    std::string_view key) {
    const auto s = c.sections.find(lowered(section));
    if (s == c.sections.end())
        return std::nullopt;
    std::size_t size = 0;
    for (const auto& [first, end] : s->second)
        size += end - first;
    if (size <= ScannedSectionLines) {
        for (const auto& [first, end] : s->second)
            for (std::size_t i = first; i < end; ++i) {
                const ParsedLine p = parseLine(c.lines[i]);
                if (p.kind == LineKind::Key && equalsNoCase(p.name, key))
                    return i;
            }
        return std::nullopt;
    }
    auto [index, made] = c.keys.try_emplace(s->first);
    if (made)
        for (const auto& [first, end] : s->second)
            for (std::size_t i = first; i < end; ++i) {
                const ParsedLine p = parseLine(c.lines[i]);
                if (p.kind == LineKind::Key)
                    index->second.emplace(lowered(p.name), i); // the first occurrence wins
            }
    const auto at = index->second.find(lowered(key));
    if (at == index->second.end())
        return std::nullopt;
    return at->second;
}

// The text a write starts from.
IniText textOf(const Content& c) {
    IniText t;
    t.lines.assign(c.lines.begin(), c.lines.end());
    t.crlf = c.crlf;
    t.finalNewline = c.finalNewline;
    t.bom = c.bom;
    return t;
}

// The process's knowledge of the files it reads: their last text while it is current, and the
// files found unreadable, which stay untouched for the rest of the run.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<FileIdentity, std::shared_ptr<const Content>>> cache;
    std::unordered_map<std::string, std::string> unreadable; // path -> reason
    std::unordered_map<std::string, std::size_t> reads;
};

Registry& registry() {
    static Registry r;
    return r;
}

constexpr std::size_t MaxCachedFiles = 16;

struct Snapshot {
    std::shared_ptr<const Content> content; // empty text for a missing or unreadable file
    std::optional<std::string> unreadable;  // why the file cannot be read
};

std::string errnoText(int e) {
    return std::generic_category().message(e);
}

// The file's current text: from memory while its identity is unchanged, else from disk.
// The caller holds the registry's mutex.
Snapshot current(Registry& r, const std::string& path) {
    static const std::shared_ptr<const Content> empty = makeContent({});
    if (const auto u = r.unreadable.find(path); u != r.unreadable.end())
        return {empty, u->second};
    const auto unreadable = [&](const std::string& reason) -> Snapshot {
        r.cache.erase(path);
        r.unreadable.emplace(path, reason);
        return {empty, reason};
    };

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        r.cache.erase(path);
        if (e == ENOENT || e == ENOTDIR)
            return {empty, std::nullopt};
        return unreadable(errnoText(e));
    }
    if (S_ISDIR(st.st_mode))
        return unreadable("it is a folder");
    if (!S_ISREG(st.st_mode))
        return unreadable("it is not a regular file");
    if (const auto c = r.cache.find(path); c != r.cache.end()) {
        if (c->second.first == identityOf(st))
            return {c->second.second, std::nullopt};
        r.cache.erase(c);
    }

    struct timespec readStart {};
    ::clock_gettime(CLOCK_REALTIME, &readStart);
    ++r.reads[path];
    // Never blocks, even if a FIFO took the file's place since the check above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return {empty, std::nullopt};
        return unreadable(errnoText(e));
    }
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return unreadable("it is not a regular file");
    }
    std::string data;
    data.reserve(std::size_t(before.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            return unreadable(errnoText(e));
        }
        if (n == 0)
            break;
        data.append(buf, std::size_t(n));
    }
    struct stat after {};
    const bool unchanged = ::fstat(fd, &after) == 0 && identityOf(before) == identityOf(after);
    ::close(fd);
    if (const auto reason = unreadableText(data))
        return unreadable(*reason);

    auto content = makeContent(std::move(data));
    if (unchanged && nanoseconds(after.st_mtim) + SettledAfterNs <= nanoseconds(readStart)) {
        if (r.cache.size() >= MaxCachedFiles)
            r.cache.clear();
        r.cache[path] = {identityOf(after), content};
    }
    return {std::move(content), std::nullopt};
}

// Keys whose values are passwords: the PDF protection passwords, the mail and FTP accounts.
bool isPasswordKey(std::string_view key) {
    return equalsNoCase(key, "ProtectionPW1") || equalsNoCase(key, "ProtectionPW2") ||
           equalsNoCase(key, "Password");
}

bool holdsPassword(const IniText& t) {
    for (const auto& line : t.lines) {
        const ParsedLine p = parseLine(line);
        if (p.kind == LineKind::Key && isPasswordKey(p.name) && !trim(valueOf(line, p)).empty())
            return true;
    }
    return false;
}

[[noreturn]] void refuse(const std::string& path) {
    throw Error("Unable to write to " + path, path);
}

// Replaces the file with the text in one rename, flushed to disk before the call returns.
void store(const std::string& path, const IniText& t) {
    std::string data;
    if (t.bom)
        data += Utf8Bom;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        data += t.lines[i];
        if (i + 1 < t.lines.size() || t.finalNewline)
            data += '\n';
    }

    // A file without write permission is read-only for us even where the folder would let a
    // rename replace it (and even for root): the user marked it so. The file a symbolic link
    // names is the one written; the link stays.
    const std::string target = resolveLinks(path).value_or(path);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
                   ::access(target.c_str(), W_OK) != 0))
        refuse(path);
    // A password is enciphered with a passphrase anyone can have: only the owner may read it.
    // A new file gets 0666 less the umask from the kernel, like any file the user creates, or
    // 0600 less the umask when it holds a password: never readable by others, not even briefly.
    const bool secret = holdsPassword(t);
    try {
        AtomicFile file(path, Existing::Replace, secret ? 0600 : 0666);
        if (exists && secret)
            file.setMode(st.st_mode & 07777 & ~mode_t(077));
        file.write(data);
        file.syncFolder(true); // the rename itself durable too
        file.commit();
    } catch (const FileError&) {
        refuse(path);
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
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto content = current(r, path).content;
    const auto at = findLine(*content, section, key);
    if (!at)
        return std::nullopt;
    const std::string_view line = content->lines[*at];
    return valueOf(line, parseLine(line));
}

// Applies `change` to the file's current text and stores the result. A file that cannot be read
// is left as it is: rewriting it would replace what it holds by our few keys. `change` returns
// false when there is nothing to write.
template <class Change> void modify(const std::string& path, Change change) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const Snapshot now = current(r, path);
    if (now.unreadable)
        return;
    IniText t = textOf(*now.content);
    if (!change(t))
        return;
    r.cache.erase(path);
    store(path, t);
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
    modify(path_, [&](IniText& t) {
        setValue(t, section, key, value);
        return true;
    });
}

void SettingsFile::WriteStrings(std::string_view section,
                                const std::vector<std::pair<std::string, std::string>>& values) {
    checkSection(section);
    for (const auto& [key, value] : values)
        checkKey(key);
    modify(path_, [&](IniText& t) {
        for (const auto& [key, value] : values)
            setValue(t, section, key, value);
        return true;
    });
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
    modify(path_, [&](IniText& t) {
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
            return false;
        t.lines = std::move(kept);
        if (t.lines.empty())
            t.finalNewline = true;
        return true;
    });
}

std::optional<std::string> SettingsFile::unreadableReason() const {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return current(r, path_).unreadable;
}

std::size_t SettingsFile::readsFromDisk(const std::string& path) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto n = r.reads.find(path);
    return n == r.reads.end() ? 0 : n->second;
}

} // namespace qbx::settings
