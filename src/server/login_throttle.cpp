/*
 * Limits sign-in tries per user name across threads. begin() admits or refuses a try under one
 * mutex. An admitted Try counts as "checking" on its name's Entry until failed(), succeeded() or
 * its destructor reports back through finish(), which also wakes any tries waiting in begin(). An
 * entry that has no failures and no try under way is erased, and when the table is full
 * make_room() forgets one name.
 */
#include "server/login_throttle.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace plovex {

// With 5 free failures, 1 s first wait and a 300 s cap: 4 failures wait 0 s, 5 wait 1 s, 6 wait 2
// s, 13 wait 256 s and 14 wait 300 s. The loop stops doubling once the cap is reached, so a large
// count cannot overflow.
long long signin_wait_seconds(int failures) {
    if (failures < FREE_SIGNIN_FAILURES) return 0;
    long long wait = FIRST_SIGNIN_WAIT_SECONDS;
    for (int i = FREE_SIGNIN_FAILURES; i < failures && wait < LONGEST_SIGNIN_WAIT_SECONDS; ++i) wait *= 2;
    return std::min(wait, LONGEST_SIGNIN_WAIT_SECONDS);
}

std::string throttle_key(const std::string& name) {
    if (name.size() <= MAX_REMEMBERED_NAME_BYTES) return name;
    std::size_t end = MAX_REMEMBERED_NAME_BYTES;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

LoginThrottle::Try::Try(Try&& other) noexcept
    : throttle_(other.throttle_), key_(std::move(other.key_)), wait_(other.wait_) {
    // The moved-from try no longer reports, so only one destructor finishes the check.
    other.throttle_ = nullptr;
}

LoginThrottle::Try::~Try() {
    // A try that is never reported still releases its "checking" slot, without counting as a
    // failure.
    if (throttle_) throttle_->finish(key_, Outcome::dropped);
}

LoginThrottle::Try::Failure LoginThrottle::Try::failed() {
    // Clearing the pointer first makes a second report do nothing; a second failed() returns an
    // empty Failure.
    LoginThrottle* throttle = std::exchange(throttle_, nullptr);
    return throttle ? throttle->finish(key_, Outcome::failed) : Failure{};
}

void LoginThrottle::Try::succeeded() {
    if (LoginThrottle* throttle = std::exchange(throttle_, nullptr))
        throttle->finish(key_, Outcome::succeeded);
}

LoginThrottle::Try LoginThrottle::begin(const std::string& name) {
    std::string key = throttle_key(name);
    std::unique_lock lock(mutex_);
    for (;;) {
        TimePoint now = now_utc();
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            if (entries_.size() >= MAX_REMEMBERED_SIGNIN_NAMES) make_room(now);
            found = entries_.emplace(key, Entry{}).first;
        }
        Entry& entry = found->second;
        // A clock set back never makes a wait longer than the longest.
        TimePoint latest = now + std::chrono::seconds(LONGEST_SIGNIN_WAIT_SECONDS);
        // The clamp caps the wait whenever it lies beyond the longest wait from now.
        if (entry.wait_until > latest) entry.wait_until = latest;
        if (entry.wait_until > now) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(entry.wait_until - now).count();
            // The refusal rounds up to whole seconds: 1.2 s left gives (1200000 + 999999) /
            // 1000000 = 2. A refused try holds no throttle, so nothing is reported for it.
            return Try(nullptr, key, (left + 999999) / 1000000);
        }
        // With 3 failures and 1 check under way, 3 + 1 < 5 admits the try. With 4 failures and 1
        // check under way it waits, because that check might be the fifth failure.
        if (entry.checking == 0 || entry.failures + entry.checking < FREE_SIGNIN_FAILURES) {
            ++entry.checking;
            return Try(this, key, 0);
        }
        // The checks under way could use up the free failures: their outcome decides this try.
        checked_.wait(lock);
    }
}

// Called only through a Try that holds this throttle, so the matching begin() incremented
// `checking` under the same key.
LoginThrottle::Try::Failure LoginThrottle::finish(const std::string& key, Outcome outcome) {
    Try::Failure failure;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        if (found == entries_.end()) return failure;  // never: a name being checked is kept
        Entry& entry = found->second;
        --entry.checking;
        if (outcome == Outcome::failed) {
            TimePoint now = now_utc();
            failure.failures = ++entry.failures;
            failure.wait_seconds = signin_wait_seconds(entry.failures);
            entry.last_failure = now;
            entry.wait_until = now + std::chrono::seconds(failure.wait_seconds);
        } else if (outcome == Outcome::succeeded) {
            entry.failures = 0;
            entry.wait_until = TimePoint{};
        }
        // An entry with nothing to remember is erased. Names with failures stay until make_room
        // evicts them.
        if (entry.failures == 0 && entry.checking == 0) entries_.erase(found);
    }
    // Notified after the lock is released, so woken tries in begin() can take the mutex at once
    // and re-evaluate their entry.
    checked_.notify_all();
    return failure;
}

std::size_t LoginThrottle::remembered() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Forgets one name, never one being checked: the least recently failed, preferring names that do
// not wait, so that a flood of made-up names does not easily wipe out the count of a name under
// attack.
void LoginThrottle::make_room(TimePoint now) {
    auto victim = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // A name with a try under way is never chosen, so finish() can always find its entry.
        if (it->second.checking > 0) continue;
        if (victim == entries_.end()) {
            victim = it;
            continue;
        }
        bool waiting = it->second.wait_until > now;
        bool victim_waiting = victim->second.wait_until > now;
        // When exactly one of the two is waiting, the non-waiting one is preferred; otherwise the
        // one that failed earlier is chosen.
        if (waiting != victim_waiting ? !waiting : it->second.last_failure < victim->second.last_failure)
            victim = it;
    }
    // When every remembered name is being checked, nothing is erased, and begin() still adds the
    // new name.
    if (victim != entries_.end()) entries_.erase(victim);
}

}  // namespace plovex
