#include "common/clock.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace plovex {
namespace {

std::mutex clock_mutex;
std::shared_ptr<std::function<TimePoint()>> test_clock;  // guarded by clock_mutex
std::atomic<bool> clock_replaced{false};

std::tm utc_fields(TimePoint moment) {
    std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(moment));
    std::tm fields{};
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
    auto micros = moment.time_since_epoch().count() % 1000000;
    return static_cast<long>(micros < 0 ? micros + 1000000 : micros);
}

}  // namespace

TimePoint now_utc() {
    if (clock_replaced.load(std::memory_order_acquire)) {
        std::shared_ptr<std::function<TimePoint()>> clock;
        {
            std::lock_guard guard(clock_mutex);
            clock = test_clock;
        }
        if (clock) return (*clock)();
    }
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

void set_clock(std::function<TimePoint()> clock) {
    std::lock_guard guard(clock_mutex);
    test_clock = clock ? std::make_shared<std::function<TimePoint()>>(std::move(clock)) : nullptr;
    clock_replaced.store(test_clock != nullptr, std::memory_order_release);
}

TimePoint utc_time(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    using namespace std::chrono;
    sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                   std::chrono::day{static_cast<unsigned>(day)}};
    return time_point_cast<microseconds>(date + hours{hour} + minutes{minute} + seconds{second}) +
           microseconds{microsecond};
}

std::string utc_timestamp_text(TimePoint moment) {
    std::tm fields = utc_fields(moment);
    long micros = micros_of(moment);
    char buffer[64];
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

}  // namespace plovex
