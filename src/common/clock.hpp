#pragma once
// One injectable clock, so tests can stand at any moment without sleeping.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Stored timestamps are UTC texts (2026-12-16T18:31:00+00:00, with or without microseconds); the
// dates people read and the periods they count in are the machine's local calendar dates.
// The moment of such a text; nothing when it is not one.
std::optional<TimePoint> parse_utc_timestamp(const std::string& text);
// The local date (YYYY-MM-DD) of a stored timestamp; a text that is no timestamp gives its first
// ten characters, as dates were shown before.
std::string local_date_of(const std::string& utc_timestamp);

// The first moment of a local calendar date (YYYY-MM-DD) plus `add_days` days, as a stored
// timestamp text (second precision), for comparing stored timestamps against a local period:
// the period [from, to] is timestamp >= local_day_start(from) AND timestamp < local_day_start(to, 1).
// Nothing when the text is no calendar date.
std::optional<std::string> local_day_start(const std::string& date, int add_days = 0);

// Days since 1970-01-01 of a calendar date (YYYY-MM-DD); nothing when the text is no such date.
std::optional<long> day_number(const std::string& date);
// The calendar date (YYYY-MM-DD) of a day number.
std::string date_of_day_number(long day);
// The date `days` days after a calendar date; nothing when the text is no such date.
std::optional<std::string> date_plus_days(const std::string& date, long days);

// Local dates of stored timestamps, fast for long runs of them: the offset from UTC found for a
// UTC day is reused for the day's other timestamps while it does not change within that day.
class LocalDates {
  public:
    std::string of(std::string_view utc_timestamp);

  private:
    std::string day_;
    long offset_seconds_ = 0;
    bool steady_ = false;
};

}  // namespace plovex
