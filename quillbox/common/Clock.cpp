/*
 * Fills in SystemClock's answers from the C library: broken-down local time, offset from UTC,
 * login name and host name.
 */
#include "Clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace qbx {

namespace {
std::tm localNow(int* millisecond) {
    using namespace std::chrono;
    const auto t = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(t);
    // The milliseconds come from the same clock reading as the seconds, so now() never mixes two
    // instants.
    if (millisecond)
        *millisecond = int(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}
} // namespace

LocalTime SystemClock::now() const {
    LocalTime lt;
    const std::tm tm = localNow(&lt.millisecond);
    // tm counts years from 1900 and months from 0, so tm_mon 2 becomes month 3.
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.weekday = tm.tm_wday;
    return lt;
}

int SystemClock::utcOffsetMinutes() const {
    const std::tm tm = localNow(nullptr);
    // tm_gmtoff is in seconds east of UTC: 3600 becomes 60 and 19800 becomes 330.
    return int(tm.tm_gmtoff / 60);
}

std::string SystemClock::userName() const {
    // The password database comes first, then USER; with neither, the name is empty.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return pw->pw_name;
    if (const char* u = std::getenv("USER"))
        return u;
    return {};
}

std::string SystemClock::computerName() const {
    char buf[256] = {};
    // One byte is held back, so the zeroed buffer still ends in a terminator when the name is cut
    // short.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return buf;
}

} // namespace qbx
