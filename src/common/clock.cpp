/*
 * Keeps one replaceable clock and converts moments between the microsecond TimePoint, stored UTC
 * timestamp texts and local calendar dates. now_utc reads the system clock unless set_clock has
 * installed a function; that function sits behind a shared pointer under a mutex, with an atomic
 * flag so the usual path takes no lock. utc_timestamp_text writes the stored texts and
 * parse_utc_timestamp reads them back. Local dates come from localtime_r and mktime, so they
 * follow the process's time zone. LocalDates caches one UTC day's offset for runs of timestamps,
 * while day_number and date_of_day_number do plain calendar arithmetic with no zone.
 */
#include "common/clock.hpp"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace plovex {
namespace {

std::mutex clock_mutex;
// Held through a shared pointer so now_utc can copy it under the lock and call it after releasing
// it, even if set_clock replaces it meanwhile.
std::shared_ptr<std::function<TimePoint()>> test_clock;  // guarded by clock_mutex
// Lets now_utc skip the mutex entirely while no test clock is set; it is written only under
// clock_mutex.
std::atomic<bool> clock_replaced{false};

std::tm utc_fields(TimePoint moment) {
    std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(moment));
    std::tm fields{};
    // gmtime_r fills the caller's struct rather than shared static storage, so concurrent callers
    // do not overwrite each other.
    gmtime_r(&seconds, &fields);
    return fields;
}

std::tm local_fields(TimePoint moment) {
    std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(moment));
    std::tm fields{};
    localtime_r(&seconds, &fields);
    return fields;
}

// Microseconds within the second, never negative (moments before 1970 included).
long micros_of(TimePoint moment) {
    // In C++ the remainder keeps the dividend's sign, so one microsecond before 1970 gives -1
    // here, which is turned into 999999.
    auto micros = moment.time_since_epoch().count() % 1000000;
    return static_cast<long>(micros < 0 ? micros + 1000000 : micros);
}

}  // namespace

TimePoint now_utc() {
    // The acquire load pairs with the release store in set_clock, so once the flag is seen the
    // pointer written before it is visible.
    if (clock_replaced.load(std::memory_order_acquire)) {
        std::shared_ptr<std::function<TimePoint()>> clock;
        {
            std::lock_guard guard(clock_mutex);
            clock = test_clock;
        }
        // The flag can be seen as set while a concurrent set_clock has just cleared the pointer; a
        // null copy falls through to the real clock.
        if (clock) return (*clock)();
    }
    // The system clock's finer ticks are cut to microseconds to match TimePoint.
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

void set_clock(std::function<TimePoint()> clock) {
    std::lock_guard guard(clock_mutex);
    // An empty function stores no pointer, and the flag then drops back to false.
    test_clock = clock ? std::make_shared<std::function<TimePoint()>>(std::move(clock)) : nullptr;
    clock_replaced.store(test_clock != nullptr, std::memory_order_release);
}

TimePoint utc_time(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    using namespace std::chrono;
    // The fields are not checked here; parse_utc_timestamp validates the date first. Time fields
    // are added as durations, so hour 24 lands on the next day.
    sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                   std::chrono::day{static_cast<unsigned>(day)}};
    return time_point_cast<microseconds>(date + hours{hour} + minutes{minute} + seconds{second}) +
           microseconds{microsecond};
}

std::string utc_timestamp_text(TimePoint moment) {
    std::tm fields = utc_fields(moment);
    long micros = micros_of(moment);
    char buffer[64];
    // Two formats so that whole-second moments carry no fraction; 5 microseconds prints as
    // .000005.
    if (micros == 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", fields.tm_year + 1900,
                      fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld+00:00",
                      fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                      fields.tm_sec, micros);
    }
    return buffer;
}

std::string utc_timestamp_text() {
    return utc_timestamp_text(now_utc());
}

double epoch_seconds(TimePoint moment) {
    // One correctly rounded division of the exact microsecond count.
    return static_cast<double>(moment.time_since_epoch().count()) / 1e6;
}

std::string local_stamp(TimePoint moment) {
    std::tm fields = local_fields(moment);
    char buffer[32];
    // The local wall-clock time in a compact form with no separators except the underscore.
    std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &fields);
    return buffer;
}

std::string local_stamp() {
    return local_stamp(now_utc());
}

int local_year(TimePoint moment) {
    return local_fields(moment).tm_year + 1900;
}

std::string local_date_text(TimePoint moment) {
    std::tm fields = local_fields(moment);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &fields);
    return buffer;
}

int utc_year(TimePoint moment) {
    return utc_fields(moment).tm_year + 1900;
}

std::optional<TimePoint> parse_utc_timestamp(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int consumed = 0;
    // %n records how many characters were read and is not counted in the return, so 6 means all
    // six fields were read. %4d also takes shorter numbers, so 2026-3-1T1:2:3 parses.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6)
        return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}};
    // Second 60 is allowed for a leap second; utc_time adds it as a duration, giving the next
    // minute's first second.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    int micros = 0;
    std::size_t at = static_cast<std::size_t>(consumed);
    if (at < text.size() && text[at] == '.') {
        int digits = 0;
        // Digits after the sixth are consumed but dropped, and shorter fractions are padded: .5
        // gives 500000, and .1234567 gives 123456 (truncated).
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
            if (digits < 6) micros = micros * 10 + (text[at] - '0'), ++digits;
        for (; digits < 6; ++digits) micros *= 10;
    }
    TimePoint moment = utc_time(year, month, day, hour, minute, second, micros);
    // An offset other than UTC is honoured, so a text written elsewhere still names its moment.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int off_hours = 0, off_minutes = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &off_hours, &off_minutes) == 2) {
            auto offset = std::chrono::hours{off_hours} + std::chrono::minutes{off_minutes};
            moment = text[at] == '+' ? moment - offset : moment + offset;
        }
    }
    return moment;
}

std::string local_date_of(const std::string& utc_timestamp) {
    if (auto moment = parse_utc_timestamp(utc_timestamp)) return local_date_text(*moment);
    return utc_timestamp.substr(0, 10);
}

}  // namespace plovex

namespace plovex {

std::optional<std::string> local_day_start(const std::string& date, int add_days) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    // Exactly ten characters are required, and the trailing %c must match nothing, so the return
    // has to be exactly 3.
    if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3)
        return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                    std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) return std::nullopt;
    // The days are added on the calendar before mktime, so month and year ends roll over:
    // 2026-01-31 plus 1 gives 2026-02-01.
    ymd = std::chrono::sys_days(ymd) + std::chrono::days{add_days};
    std::tm fields{};
    fields.tm_year = static_cast<int>(ymd.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // -1 lets mktime decide whether daylight saving applies at local midnight.
    fields.tm_isdst = -1;
    std::time_t seconds = std::mktime(&fields);
    // mktime signals failure with -1, which also rules out the one valid moment a second before
    // 1970.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return utc_timestamp_text(TimePoint(std::chrono::seconds{seconds}));
}

namespace {

long offset_at(std::time_t seconds) {
    std::tm fields{};
    localtime_r(&seconds, &fields);
    // tm_gmtoff gives the offset in seconds east of UTC, for example 19800 for +05:30.
    return fields.tm_gmtoff;
}

}  // namespace

std::string LocalDates::of(std::string_view utc_timestamp) {
    // Texts too short for a time, or without the T, keep their first ten characters and are not
    // parsed.
    if (utc_timestamp.size() < 19 || utc_timestamp[10] != 'T')
        return std::string(utc_timestamp.substr(0, 10));
    std::string_view day = utc_timestamp.substr(0, 10);
    auto moment = parse_utc_timestamp(std::string(utc_timestamp));
    if (!moment) return std::string(day);
    // The cache is keyed by the UTC date prefix, so a run of timestamps from one UTC day asks for
    // the offset only once.
    if (day != day_) {
        day_ = std::string(day);
        auto start =
            std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(utc_time(
                std::stoi(day_.substr(0, 4)), std::stoi(day_.substr(5, 2)), std::stoi(day_.substr(8, 2)))));
        offset_seconds_ = offset_at(start);
        // The offset is compared at 00:00:00 and 23:59:59 UTC. When they differ, every timestamp
        // of that day goes through local_date_text instead.
        steady_ = offset_at(start + 86399) == offset_seconds_;
    }
    if (!steady_) return local_date_text(*moment);
    // For example, 2026-12-16T18:31:00+00:00 at offset 19800 shifts to 2026-12-17T00:01:00, which
    // gives the date 2026-12-17.
    TimePoint shifted = *moment + std::chrono::seconds{offset_seconds_};
    // floor rather than truncation, so shifted moments before 1970 still land on the right day.
    auto days = std::chrono::floor<std::chrono::days>(shifted);
    std::chrono::year_month_day ymd{days};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

std::optional<long> day_number(const std::string& date) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    // The minimum is eight characters, not ten, so 2026-3-1 is accepted; any trailing character
    // fills tail and makes sscanf return 4, which is refused.
    if (date.size() < 8 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3)
        return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                    std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) return std::nullopt;
    // Negative for dates before 1970.
    return std::chrono::sys_days(ymd).time_since_epoch().count();
}

std::string date_of_day_number(long day) {
    std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

std::optional<std::string> date_plus_days(const std::string& date, long days) {
    auto day = day_number(date);
    if (!day) return std::nullopt;
    // Works on day numbers, so month lengths and leap years come out right: 2024-02-28 plus 1
    // gives 2024-02-29.
    return date_of_day_number(*day + days);
}

}  // namespace plovex
