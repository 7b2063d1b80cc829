#pragma once

#include <string>

namespace qbx {

// Broken-down local time.
struct LocalTime {
    int year = 0;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 0; // 0 = Sunday .. 6 = Saturday
};

// Time and identity of the machine, injectable so that file names, PDF dates and
// document identifiers are reproducible in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    virtual int utcOffsetMinutes() const = 0; // local time minus UTC, in minutes
    virtual std::string userName() const = 0;
    virtual std::string computerName() const = 0;
};

// The real clock: local time zone, login name, host name.
class SystemClock : public Clock {
public:
    LocalTime now() const override;
    int utcOffsetMinutes() const override;
    std::string userName() const override;
    std::string computerName() const override;
};

// A fixed clock for tests and reproducible runs.
class FixedClock : public Clock {
public:
    LocalTime time;
    int offsetMinutes = 0;
    std::string user = "user";
    std::string computer = "computer";

    LocalTime now() const override { return time; }
    int utcOffsetMinutes() const override { return offsetMinutes; }
    std::string userName() const override { return user; }
    std::string computerName() const override { return computer; }
};

} // namespace qbx
