#pragma once
// Failed sign-ins per user name, in memory: after a few failures a name must wait before its
// password is checked again, the wait doubling with each further failure. A refused try is
// answered at once; the wait never holds up a connection.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/clock.hpp"
#include "common/limits.hpp"

namespace plovex {

// Failures a name may have before it must wait.
constexpr int FREE_SIGNIN_FAILURES = 5;
// The wait after the last free failure; each further failure doubles it, up to the longest wait.
constexpr long long FIRST_SIGNIN_WAIT_SECONDS = 1;
constexpr long long LONGEST_SIGNIN_WAIT_SECONDS = 300;

// The wait that this many failures impose (0 while the free failures last).
long long signin_wait_seconds(int failures);

// The name as the throttle keys it: at most MAX_REMEMBERED_NAME_BYTES, cut at a character boundary.
std::string throttle_key(const std::string& name);

class LoginThrottle {
  public:
    // One sign-in try for a name. Refused when wait_seconds() > 0; otherwise its password may be
    // checked, and failed() or succeeded() reports the outcome. A try dropped without either
    // (the check itself broke) counts for nothing.
    class Try {
      public:
        Try(Try&& other) noexcept;
        Try& operator=(Try&&) = delete;
        ~Try();

        long long wait_seconds() const { return wait_; }
        struct Failure {
            int failures = 0;            // failures of the name so far, this one included
            long long wait_seconds = 0;  // the wait this failure imposes
        };
        Failure failed();
        void succeeded();

      private:
        friend class LoginThrottle;
        Try(LoginThrottle* throttle, std::string key, long long wait)
            : throttle_(throttle), key_(std::move(key)), wait_(wait) {}
        LoginThrottle* throttle_;  // null once refused or reported
        std::string key_;
        long long wait_;
    };

    // Starts a try for the name (already lower-cased and trimmed). Tries being checked at this
    // moment count as failures in advance, so that parallel tries cannot slip past the count: a try
    // that could only be checked as one failure too many waits for those checks to end first.
    Try begin(const std::string& name);

    std::size_t remembered() const;

  private:
    struct Entry {
        int failures = 0;
        int checking = 0;  // tries admitted and not yet reported
        TimePoint last_failure;
        TimePoint wait_until;
    };
    enum class Outcome { failed, succeeded, dropped };
    Try::Failure finish(const std::string& key, Outcome outcome);
    void make_room(TimePoint now);

    mutable std::mutex mutex_;
    std::condition_variable checked_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace plovex
