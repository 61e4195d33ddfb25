#pragma once
// One injectable clock, so tests can stand at any moment without sleeping.
#include <chrono>
#include <functional>
#include <string>

namespace plovex {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current moment (UTC), from the real clock unless a test has set another.
TimePoint now_utc();

// Replaces the clock; an empty function restores the real one.
void set_clock(std::function<TimePoint()> clock);

// Builds a moment from calendar fields in UTC.
TimePoint utc_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                   int microsecond = 0);

// 2026-03-01T10:15:30.123456+00:00, or 2026-03-01T10:15:30+00:00 when the microseconds are 0.
std::string utc_timestamp_text(TimePoint moment);
std::string utc_timestamp_text();

// Seconds since 1970-01-01T00:00:00Z with the microseconds as fraction.
double epoch_seconds(TimePoint moment);

// YYYYMMDD_HHMMSS in the local time zone.
std::string local_stamp(TimePoint moment);
std::string local_stamp();

// Local calendar year and date text (YYYY-MM-DD).
int local_year(TimePoint moment);
std::string local_date_text(TimePoint moment);

// UTC calendar year.
int utc_year(TimePoint moment);

}  // namespace plovex
