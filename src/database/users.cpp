// Accounts, passwords, sessions and the activity log.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/activity.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

// Changing this changes every derived hash, so stored passwords would no longer verify.
constexpr int PBKDF2_ITERATIONS = 100000;
// A 32-byte key is stored as 64 hex characters.
constexpr int DERIVED_KEY_BYTES = 32;
// 7 × 24 × 3600 = 604800 seconds.
constexpr double SESSION_SECONDS = 604800.0;  // seven days
// The length is counted in code points, not bytes.
constexpr std::size_t MIN_PASSWORD_LENGTH = 6;

// Writes two lowercase hex digits per byte, high nibble first; e.g. 0xA3 gives "a3".
std::string hex_text(const unsigned char* bytes, std::size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// Gives twice as many hex characters as random bytes: 16 bytes give a 32-character salt, 32 bytes
// a 64-character token.
std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("The secure random source failed");
    return hex_text(buffer.data(), bytes);
}

// The salt enters PBKDF2 as its hex text, not as decoded bytes.
std::string derive_hex(const std::string& password, const std::string& salt) {
    unsigned char key[DERIVED_KEY_BYTES];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          PBKDF2_ITERATIONS, EVP_sha256(), DERIVED_KEY_BYTES, key) != 1)
        throw std::runtime_error("Password hashing failed");
    return hex_text(key, DERIVED_KEY_BYTES);
}

void require_password_length(const std::string& password) {
    if (code_point_count(password) < MIN_PASSWORD_LENGTH)
        throw ValidationError("Password must be at least 6 characters");
}

}  // namespace

std::pair<std::string, std::string> hash_password(const std::string& password,
                                                  std::optional<std::string> salt) {
    // A given salt is reused, so a stored hash can be recomputed; otherwise a new random salt is
    // made. The answer is the pair (hash, salt).
    std::string salt_text = salt ? *salt : random_hex(16);
    return {derive_hex(password, salt_text), salt_text};
}

// CRYPTO_memcmp takes the same time wherever the bytes differ. The lengths are checked first
// because it compares only actual.size() bytes.
bool verify_password(const std::string& password, const std::string& salt, const std::string& expected_hash) {
    std::string actual = derive_hex(password, salt);
    return actual.size() == expected_hash.size() &&
           CRYPTO_memcmp(actual.data(), expected_hash.data(), actual.size()) == 0;
}

// Seeds only "admin" and "employee", and only when missing. Each account's role is the same text
// as its name.
void Database::seed_users(Connection& connection, const SeedPasswordSource& seed_passwords) {
    std::string created_at = utc_timestamp_text();
    for (const char* name : {"admin", "employee"}) {
        if (connection.query_one("SELECT id FROM users WHERE username = ?", {name})) continue;
        // Without a source nobody knows the password until it is set (plovex --set-password).
        std::string password = seed_passwords ? seed_passwords(name) : random_hex(32);
        auto [hash, salt] = hash_password(password);
        connection.execute(
            "INSERT INTO users (username, password_hash, salt, role, is_active, created_at) "
            "VALUES (?, ?, ?, ?, 1, ?)",
            {name, hash, salt, name, created_at});
    }
}

// An unknown or inactive user and a wrong password all give the same empty answer. Each successful
// login makes a new token and a new session row.
std::optional<Record> Database::authenticate(const std::string& username, const std::string& password) {
    return run([&](Connection& connection) -> std::optional<Record> {
        auto user = connection.query_one(
            "SELECT id, username, password_hash, salt, role FROM users WHERE username = ? AND is_active = 1",
            {username});
        if (!user) return std::nullopt;
        if (!verify_password(password, (*user)["salt"].get<std::string>(),
                             (*user)["password_hash"].get<std::string>()))
            return std::nullopt;
        std::string token = random_hex(32);
        TimePoint now = now_utc();
        // The expiry is now plus 604800 seconds, written as float text that reads back to the same
        // value.
        std::string expires_at = round_trip_float_text(epoch_seconds(now) + SESSION_SECONDS);
        connection.execute(
            "INSERT INTO sessions (token, user_id, username, role, created_at, expires_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {token, (*user)["id"], (*user)["username"], (*user)["role"], utc_timestamp_text(now),
             expires_at});
        return Record{{"token", token}, {"username", (*user)["username"]}, {"role", (*user)["role"]}};
    });
}

std::optional<Record> Database::get_session(const std::string& token) {
    if (token.empty()) return std::nullopt;
    return run([&](Connection& connection) -> std::optional<Record> {
        // Read before the query: the rows read are then at least as new as the stamp, so a cache
        // entry is never older data filed under a newer stamp.
        Connection::ChangeStamp stamp = connection.change_stamp();
        // A new stamp empties the whole cache, so cached sessions survive only while the stamp
        // stays the same.
        if (stamp != session_cache_stamp_) {
            session_cache_.clear();
            session_cache_stamp_ = stamp;
        }
        double now = epoch_seconds(now_utc());
        auto cached = session_cache_.find(token);
        if (cached != session_cache_.end()) {
            // An expiry equal to now still counts as live. An expired entry is dropped and the row
            // is read again below.
            if (!(cached->second.expires_at < now)) return cached->second.session;
            session_cache_.erase(cached);
        }

        auto row = connection.query_one(
            "SELECT s.token, s.user_id, u.username, u.role, u.is_active, s.expires_at "
            "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token = ?",
            {token});
        if (!row) return std::nullopt;
        auto expires = to_number((*row)["expires_at"]);
        // A missing or non-numeric expiry counts as expired, and a non-numeric is_active counts as
        // disabled. Both cases delete the session row.
        bool expired = !expires || *expires < now;
        bool disabled = !(*row)["is_active"].is_number() || (*row)["is_active"].get<std::int64_t>() == 0;
        if (expired || disabled) {
            connection.execute("DELETE FROM sessions WHERE token = ?", {token});
            return std::nullopt;
        }
        Record session{{"token", (*row)["token"]},
                       {"user_id", (*row)["user_id"]},
                       {"username", (*row)["username"]},
                       {"role", (*row)["role"]}};
        // When the cache is full it is emptied entirely, not trimmed by one entry.
        if (session_cache_.size() >= MAX_CACHED_SESSIONS) session_cache_.clear();
        session_cache_.emplace(token, CachedSession{session, *expires});
        return session;
    });
}

void Database::logout_session(const std::string& token) {
    run([&](Connection& connection) { connection.execute("DELETE FROM sessions WHERE token = ?", {token}); });
}

std::vector<Record> Database::get_all_users() {
    return run([](Connection& connection) {
        return connection.query(
            "SELECT id, username, role, is_active, created_at FROM users ORDER BY id ASC");
    });
}

Record Database::create_user(const std::string& username, const std::string& password,
                             const std::string& role) {
    // The username is trimmed and lowercased before it is stored.
    std::string name = unicode_lower(trim(username));
    if (role != "admin" && role != "employee") throw ValidationError("Role must be 'admin' or 'employee'");
    // The password is checked and hashed before run, so the 100000 PBKDF2 iterations happen
    // outside the work passed to run.
    require_password_length(password);
    const auto hashed = hash_password(password);  // a pair, captured whole by the work below
    const std::string& hash = hashed.first;
    const std::string& salt = hashed.second;
    std::string created_at = utc_timestamp_text();
    return run([&](Connection& connection) {
        connection.execute(
            "INSERT INTO users (username, password_hash, salt, role, is_active, created_at) "
            "VALUES (?, ?, ?, ?, 1, ?)",
            {name, hash, salt, role, created_at});
        return Record{
            {"id", connection.last_insert_id()}, {"username", name}, {"role", role}, {"is_active", 1}};
    });
}

// Deactivating also deletes all the user's sessions, so existing tokens stop working. Reactivating
// does not bring them back.
void Database::set_user_status(std::int64_t user_id, bool is_active) {
    run([&](Connection& connection) {
        connection.execute("UPDATE users SET is_active = ? WHERE id = ?", {is_active ? 1 : 0, user_id});
        if (!is_active) connection.execute("DELETE FROM sessions WHERE user_id = ?", {user_id});
    });
}

// After a reset the user's sessions are deleted, so they must log in again.
void Database::reset_user_password(std::int64_t user_id, const std::string& new_password) {
    require_password_length(new_password);
    const auto hashed = hash_password(new_password);
    const std::string& hash = hashed.first;
    const std::string& salt = hashed.second;
    run([&](Connection& connection) {
        connection.execute("UPDATE users SET password_hash = ?, salt = ? WHERE id = ?",
                           {hash, salt, user_id});
        connection.execute("DELETE FROM sessions WHERE user_id = ?", {user_id});
    });
}

// Takes a connection, so code already working inside run can log in the same work; log_activity
// wraps it in its own run.
void record_activity(Connection& c, const std::string& username, const std::string& role,
                     const std::string& action, const std::string& detail) {
    c.execute("INSERT INTO activity_log (timestamp, username, role, action, detail) VALUES (?, ?, ?, ?, ?)",
              {utc_timestamp_text(), username, role, action, detail});
}

void Database::log_activity(const std::string& username, const std::string& role, const std::string& action,
                            const std::string& detail) {
    run([&](Connection& c) { record_activity(c, username, role, action, detail); });
}

// The search is matched as a substring of the username, action or detail. A % or _ inside it acts
// as a LIKE wildcard. The newest entries come first.
PagedRows Database::get_activity_log(const std::string& search, const Page& page) {
    std::string sql = "SELECT * FROM activity_log";
    Params params;
    if (!search.empty()) {
        sql += " WHERE username LIKE ? OR action LIKE ? OR detail LIKE ?";
        std::string pattern = "%" + search + "%";
        params = {pattern, pattern, pattern};
    }
    return run([&](Connection& c) { return query_page(c, sql, params, "id DESC", page); });
}

// Like the paged version, but it answers at most limit rows, newest first.
std::vector<Record> Database::get_activity_log(const std::string& search, std::int64_t limit) {
    return run([&](Connection& connection) {
        if (search.empty())
            return connection.query("SELECT * FROM activity_log ORDER BY id DESC LIMIT ?", {limit});
        std::string pattern = "%" + search + "%";
        return connection.query(
            "SELECT * FROM activity_log WHERE username LIKE ? OR action LIKE ? OR detail LIKE ? "
            "ORDER BY id DESC LIMIT ?",
            {pattern, pattern, pattern, limit});
    });
}

}  // namespace plovex
