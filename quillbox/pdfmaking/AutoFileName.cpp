/*
 * Builds the name of an output PDF from a naming pattern: a ".pdf" extension is added when
 * missing, date, weekday, user and computer tokens are replaced ignoring ASCII case, and then runs
 * of x become a zero-padded file number. The number is the counter stored in the settings; when
 * that counter is 0 and the output folder exists, the numbers are searched upward from 1 for the
 * first name not yet taken there. Month and day names come from the caller or from the system's
 * time locale, with English as the fallback.
 */
#include "quillbox/pdfmaking/AutoFileName.h"

#include "quillbox/common/Arguments.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>

namespace fs = std::filesystem;

namespace qbx::pdfmaking {

namespace {

// Number tokens are tried from this many x's down to one, so a longer run is never split by a
// shorter token; a run of 14 x's becomes a 12-digit number followed by a 2-digit one.
constexpr int kLongestNumberToken = 12;

// False when the token would run past the end of the text, so callers may test any position.
bool equalsIgnoringCase(std::string_view text, std::size_t at, std::string_view token) {
    if (at + token.size() > text.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(token[i])))
            return false;
    return true;
}

// One left-to-right pass: the replacement is copied, never searched again.
std::string replaceAll(std::string_view text, std::string_view token, std::string_view value) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (equalsIgnoringCase(text, i, token)) {
            out += value;
            i += token.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Zeros go between the minus sign and the digits (-5 with 3 digits gives "-005"); a number already
// wider than `digits` is left whole. The long long cast keeps negating INT_MIN defined.
std::string padded(int value, int digits) {
    const bool negative = value < 0;
    std::string s = std::to_string(negative ? -static_cast<long long>(value) : value);
    if (static_cast<int>(s.size()) < digits)
        s.insert(0, std::size_t(digits) - s.size(), '0');
    return negative ? "-" + s : s;
}

// Only a dot after the last slash counts: "a.b/c" has no extension, while "x/page.pdf" gives
// ".pdf", dot included.
std::string extensionOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return name.substr(dot);
}

std::string withoutExtension(const std::string& name) {
    return name.substr(0, name.size() - extensionOf(name).size());
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// 0 when no number is stored, which selects the folder search in AutoFileName.
int readCounter(const settings::SettingsContext& s) {
    return s.file().ReadInteger(s.profile, settings::keys::NextFileNumber, 0);
}

} // namespace

CalendarNames englishCalendarNames() {
    return {{"January", "February", "March", "April", "May", "June", "July", "August", "September",
             "October", "November", "December"},
            {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
            {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
            {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}};
}

// The strings from nl_langinfo_l are copied into the result before freelocale, which may
// invalidate them. DAY_1 is Sunday, matching index 0 of the English names.
CalendarNames systemCalendarNames() {
    // A locale object of our own, so the process-wide C locale (numbers) is left alone.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return englishCalendarNames();
    static constexpr nl_item mon[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                        MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static constexpr nl_item abmon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                          ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static constexpr nl_item day[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static constexpr nl_item abday[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4,
                                         ABDAY_5, ABDAY_6, ABDAY_7};
    CalendarNames n;
    for (int i = 0; i < 12; ++i) {
        n.months[std::size_t(i)] = nl_langinfo_l(mon[i], loc);
        n.shortMonths[std::size_t(i)] = nl_langinfo_l(abmon[i], loc);
    }
    for (int i = 0; i < 7; ++i) {
        n.days[std::size_t(i)] = nl_langinfo_l(day[i], loc);
        n.shortDays[std::size_t(i)] = nl_langinfo_l(abday[i], loc);
    }
    freelocale(loc);
    return n;
}

// ScannerEvent::None, and any value the switch does not list, fall through to the plain save-as
// pattern.
const std::string& patternForRun(const settings::Options& options, ScannerEvent run) {
    switch (run) {
    case ScannerEvent::ScanButton:
        return options.eventScanSave;
    case ScannerEvent::EmailButton:
        return options.eventEmailSave;
    case ScannerEvent::None:
        break;
    }
    return options.saveAsFormat;
}

std::string replaceNameTokens(std::string_view text, const LocalTime& date, std::string userName,
                              const std::string& computerName, const CalendarNames& names) {
    // Clamped so that an out-of-range month or weekday still indexes the name arrays.
    const std::size_t month = std::size_t(std::clamp(date.month, 1, 12) - 1);
    const std::size_t weekday = std::size_t(std::clamp(date.weekday, 0, 6));
    if (userName.empty())
        userName = "Unknown";
    std::string s(text);
    // Longer tokens are replaced before their prefixes ("yyyy" before "yy", "mmmm" before "mmm"
    // before "mm"), or "yyyy" would turn into two two-digit years.
    s = replaceAll(s, "yyyy", padded(date.year, 4));
    // Kept in 0..99 even for a negative year: 2024 gives "24", -5 gives "95".
    s = replaceAll(s, "yy", padded(((date.year % 100) + 100) % 100, 2));
    s = replaceAll(s, "mmmm", names.months[month]);
    s = replaceAll(s, "mmm", names.shortMonths[month]);
    s = replaceAll(s, "mm", padded(date.month, 2));
    s = replaceAll(s, "dddd", names.days[weekday]);
    s = replaceAll(s, "ddd", names.shortDays[weekday]);
    s = replaceAll(s, "dd", padded(date.day, 2));
    s = replaceAll(s, "UserName", userName);
    s = replaceAll(s, "PCName", computerName);
    return s;
}

std::string replaceNumberTokens(std::string_view text, int number) {
    std::string s(text);
    for (int letters = kLongestNumberToken; letters >= 1; --letters)
        s = replaceAll(s, std::string(std::size_t(letters), 'x'), padded(number, letters));
    return s;
}

std::string AutoFileName(std::string_view pattern, const std::string& outPath, bool advance,
                         const NamingEnvironment& env) {
    std::string name(pattern);
    // Compared in lower case, so "scan.PDF" keeps its own extension.
    if (lowerAscii(extensionOf(name)) != ".pdf")
        name += ".pdf";

    const CalendarNames own = env.names ? CalendarNames{} : systemCalendarNames();
    const CalendarNames& names = env.names ? *env.names : own;
    const LocalTime now = env.clock ? env.clock->now() : LocalTime{};
    name = replaceNameTokens(name, now, env.clock ? env.clock->userName() : std::string(),
                             env.clock ? env.clock->computerName() : std::string(), names);

    // Any x or X left in the name, including one brought in by a user or computer name, selects a
    // file number.
    if (lowerAscii(name).find('x') == std::string::npos)
        return name;

    const int counter = readCounter(env.settings);
    // The stored counter moves on only when it is in use: a 0 stays 0 (search mode), and INT_MAX
    // is never incremented into overflow.
    if (advance && counter != 0 && counter != INT_MAX) {
        auto file = env.settings.file();
        file.WriteInteger(env.settings.profile, settings::keys::NextFileNumber, counter + 1);
    }

    // With counter 0 and no folder to search, the x's become zeros ("scan_xxx" gives "scan_000").
    if (counter != 0 || !isFolder(outPath))
        return replaceNumberTokens(name, counter);

    // The "_01" twin is the first file of a run that wrote one file per page under this name.
    for (int i = 1;; ++i) {
        const std::string candidate = replaceNumberTokens(name, i);
        // At the search limit the candidate is returned whether or not the file exists.
        if (i >= MaxSearchedFileNumber)
            return candidate;
        if (!exists(joinPath(outPath, candidate)) &&
            !exists(joinPath(outPath, withoutExtension(candidate) + "_01.pdf")))
            return candidate;
    }
}

std::string AutoFileName(const settings::Options& options, ScannerEvent run, bool advance,
                         const NamingEnvironment& env) {
    return AutoFileName(patternForRun(options, run), options.outPath, advance, env);
}

} // namespace qbx::pdfmaking
