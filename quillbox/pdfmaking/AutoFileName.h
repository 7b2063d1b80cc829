#pragma once

#include "quillbox/common/Clock.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsContext.h"

#include <array>
#include <string>
#include <string_view>

namespace qbx::pdfmaking {

// Month and day names for the "mmmm", "mmm", "dddd" and "ddd" tokens.
struct CalendarNames {
    std::array<std::string, 12> months;      // January first
    std::array<std::string, 12> shortMonths; // "Jan" ...
    std::array<std::string, 7> days;         // Sunday first, as LocalTime::weekday counts
    std::array<std::string, 7> shortDays;
};

// The names of the user's locale (LC_ALL / LC_TIME / LANG, in the locale's own encoding);
// the English names when no locale is set or it cannot be loaded.
CalendarNames systemCalendarNames();
CalendarNames englishCalendarNames();

// Which pattern a run uses: the scanner's buttons have patterns of their own.
using settings::ScannerEvent;

// Everything a name is built from besides the pattern and the output folder.
struct NamingEnvironment {
    settings::SettingsContext settings;   // holds NextFileNumber in its profile section
    const Clock* clock = nullptr;         // date, user name, computer name
    const CalendarNames* names = nullptr; // null: systemCalendarNames()
};

// The pattern of the run: EventScanSave, EventEmailSave or SaveAsFormat.
const std::string& patternForRun(const settings::Options& options, ScannerEvent run);

// Replaces the date, user and computer tokens (not the file number) in this order: yyyy, yy,
// mmmm, mmm, mm, dddd, ddd, dd, UserName, PCName. Tokens match without regard to case; each
// token replaces every occurrence in one pass from left to right and never searches the text it
// has just put in, so a user called "UserNameX" cannot make the replacement loop. Later tokens do
// search text that earlier ones put in (a month name holding "dd" gets the day). An empty user
// name becomes "Unknown".
std::string replaceNameTokens(std::string_view text, const LocalTime& date, std::string userName,
                              const std::string& computerName, const CalendarNames& names);

// Replaces "xxxxxxxxxxxx" down to "x", each everywhere and without regard to case, by the number
// with at least as many digits as the token has letters.
std::string replaceNumberTokens(std::string_view text, int number);

// The automatic file name (without folder) for `pattern`:
//  - ".pdf" is appended unless the extension already is ".pdf" in any case;
//  - without an "x" left after the name tokens the counter is not touched;
//  - otherwise NextFileNumber is read; with `advance` and a counter other than 0 it is written
//    back plus one at once (a preview never changes it);
//  - the number is the counter, or with counter 0 and an existing `outPath` the first i from 1
//    for which neither outPath/name nor outPath/name-without-extension + "_01.pdf" exists,
//    stopping at 10000, which is used even when taken. A missing folder gives the counter (0).
// Throws qbx::Error when the counter cannot be written.
std::string AutoFileName(std::string_view pattern, const std::string& outPath, bool advance,
                         const NamingEnvironment& env);

// The same with the pattern and output folder of the live options for this run.
std::string AutoFileName(const settings::Options& options, ScannerEvent run, bool advance,
                         const NamingEnvironment& env);

// Largest file number the free-number search tries.
inline constexpr int MaxSearchedFileNumber = 10000;

} // namespace qbx::pdfmaking
