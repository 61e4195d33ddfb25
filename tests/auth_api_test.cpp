// Sign-in, sessions, the gates, user administration and the activity log, over loopback.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "common/clock.hpp"
#include "database/database.hpp"
#include "server/login_throttle.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;

namespace {

// The fixture gives each test a fresh server plus two helpers over its activity log. log_count
// asks for up to 100000 lines in order to count them all. last_log takes the newest line and
// throws through at() if the log is empty.
class AuthApi : public ::testing::Test {
  protected:
    TestServer server;
    int log_count() { return static_cast<int>(server.db().get_activity_log("", 100000).size()); }
    Record last_log() { return server.db().get_activity_log("", 1).at(0); }
};

}  // namespace

// The hash is pinned to fixed vectors first. Then the one-argument form must draw a fresh
// 32-character salt on each call, so the same password stores different hashes.
TEST(PasswordHash, MatchesIndependentPbkdf2Vectors) {
    // Computed with Python's hashlib.pbkdf2_hmac('sha256', password, salt_hex_text, 100000).
    EXPECT_EQ(hash_password("pässwörd", "0123456789abcdef0123456789abcdef").first,
              "8dd42c4a9742350134301537067d7e39d2ba08dbccc5793789e89e58f885192d");
    EXPECT_EQ(hash_password("secret123", "00112233445566778899aabbccddeeff").first,
              "56e121c832b51c6a5d9fe537040dc414ab216476e7bf57ae79077019d307270b");
    auto [hash_one, salt_one] = hash_password("secret123");
    auto [hash_two, salt_two] = hash_password("secret123");
    EXPECT_EQ(salt_one.size(), 32u);
    EXPECT_NE(salt_one, salt_two);
    EXPECT_NE(hash_one, hash_two);
    EXPECT_TRUE(verify_password("secret123", salt_one, hash_one));
    EXPECT_FALSE(verify_password("secret124", salt_one, hash_one));
    // A stored hash cut short by one character must fail verification rather than match as a
    // prefix.
    EXPECT_FALSE(verify_password("secret123", salt_one, hash_one.substr(1)));
}

// A wrong password gets a generic message and adds nothing to the log. The right one is accepted
// even with surrounding spaces and a capital letter, and it logs exactly one login line.
TEST_F(AuthApi, SignInTrimsAndLowerCasesAndLogsOnlySuccess) {
    int before = log_count();
    auto wrong = server.post("/api/auth/login", Record{{"username", "admin"}, {"password", "nope-nope"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.json()["error"], "Invalid username or password.");
    EXPECT_EQ(log_count(), before);

    // The reply carries a 64-character lowercase hex token and the stored, lowercased name.
    auto reply =
        server.post("/api/auth/login", Record{{"username", "  Admin "}, {"password", ADMIN_PASSWORD}});
    ASSERT_EQ(reply.status, 200);
    Record session = reply.json()["session"];
    EXPECT_EQ(session["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(session["token"].get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(session["username"], "admin");
    EXPECT_EQ(session["role"], "admin");
    Record line = last_log();
    EXPECT_EQ(line["action"], "login");
    EXPECT_EQ(line["username"], "admin");
    EXPECT_EQ(line["detail"], "User successfully authenticated.");

    // The reply from /api/auth/me is compared as exact JSON text, so key order and spacing are
    // part of what is tested.
    auto me = server.get("/api/auth/me", {bearer(session["token"])});
    EXPECT_EQ(me.body, "{\"ok\": true, \"user\": {\"token\": \"" + session["token"].get<std::string>() +
                           "\", \"user_id\": 1, \"username\": \"admin\", \"role\": \"admin\"}}");
}

// The token is read from an Authorization header whose scheme is spelled exactly Bearer, with
// spaces around the token tolerated. Otherwise it is read from the plovex_session cookie wherever
// that sits in the Cookie header. A lowercase bearer header does not stop the cookie from being
// used.
TEST_F(AuthApi, SessionLookupFromHeaderAndCookie) {
    std::string token = server.employee_token();
    struct Case {
        std::vector<std::string> headers;
        int status;
    };
    // Rows that must be refused include a token with an extra non-hex G inside it, 64 uppercase
    // letters, and no headers at all; each gets the same error.
    for (const Case& c : std::initializer_list<Case>{
             {{"Authorization: Bearer " + token}, 200},
             {{"Authorization: Bearer   " + token + "  "}, 200},
             {{"Authorization: bearer " + token}, 401},
             {{"Authorization: bearer x", "Cookie: theme=dark; plovex_session=" + token}, 200},
             {{"Cookie: other=1;plovex_session=" + token + ";x=y"}, 200},
             {{"Cookie: plovex_session=" + token.substr(0, 10) + "G" + token.substr(10)}, 401},
             {{"Cookie: plovex_session=" + std::string(64, 'A')}, 401},
             {{}, 401}}) {
        auto reply = server.get("/api/auth/me", c.headers);
        EXPECT_EQ(reply.status, c.status) << (c.headers.empty() ? "" : c.headers.back());
        if (c.status == 401) {
            EXPECT_EQ(reply.json()["error"], "Not authenticated");
        }
    }
}

// The gates run in order: first the session check, then the administrator check, then routing.
// That is why an unknown accounting route gives an employee 403 but an administrator 404. The
// wording depends on the method: GET says Not authenticated, POST says Authentication required,
// and PUT or DELETE on inventory say Admin required even without any token.
TEST_F(AuthApi, GateTableForEveryMethod) {
    std::string employee = server.employee_token();
    std::string admin = server.admin_token();
    const std::string admin_only = "Access forbidden: Administrator privileges required.";
    struct Case {
        std::string method;
        std::string path;
        std::string token;
        int status;
        std::string error;
    };
    std::vector<Case> cases = {
        {"GET", "/api/users", "", 401, "Not authenticated"},
        {"GET", "/api/users", employee, 403, admin_only},
        {"GET", "/api/users", admin, 200, ""},
        {"GET", "/api/activity-log", employee, 403, admin_only},
        {"GET", "/api/accounting/no-such-report", employee, 403, admin_only},
        {"GET", "/api/accounting/no-such-report", admin, 404, ""},
        {"GET", "/api/documents/abc", "", 401, "Not authenticated"},
        {"GET", "/api/documents/abc", admin, 404, ""},
        // A document's id is one path segment of digits: more segments are no route.
        {"GET", "/api/documents/x/1/pdf", admin, 404, ""},
        {"POST", "/api/documents/x/1/irn", admin, 404, "Endpoint not found"},
        {"POST", "/api/users", "", 401, "Authentication required"},
        {"POST", "/api/users", employee, 403, admin_only},
        {"POST", "/api/accounting/no-such-route", employee, 403, admin_only},
        {"POST", "/api/accounting/no-such-route", admin, 404, "Endpoint not found"},
        {"POST", "/api/whatever", "", 401, "Authentication required"},
        {"PUT", "/api/inventory/1", "", 403, "Admin required"},
        {"PUT", "/api/inventory/1", employee, 403, "Admin required"},
        {"DELETE", "/api/inventory/1", employee, 403, "Admin required"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> headers;
        if (!c.token.empty()) headers.push_back(bearer(c.token));
        // Requests go through the raw HTTP helper so any method can be sent. Every method except
        // GET carries an empty JSON object as its body.
        auto reply = http(server.port(), c.method, c.path, c.method == "GET" ? "" : "{}", headers);
        // The label names the case in failure messages; an empty token means no Authorization
        // header was sent.
        std::string label = c.method + " " + c.path +
                            (c.token == admin  ? " admin"
                             : c.token.empty() ? ""
                                               : " employee");
        EXPECT_EQ(reply.status, c.status) << label;
        if (!c.error.empty()) {
            EXPECT_EQ(reply.json()["error"], c.error) << label;
        }
    }
}

// Logout ends only the session named in the body's token field. A header token alone, or a token
// that matches no session, still gets an ok reply, logs nothing and leaves the session working.
TEST_F(AuthApi, LogoutEndsOnlyTheNamedSession) {
    std::string token = server.admin_token();
    int before = log_count();
    // A foreign or empty token, or only a header: nothing ends, nothing is logged.
    EXPECT_EQ(server.post("/api/auth/logout", Record{{"token", std::string(64, 'a')}}).body,
              "{\"ok\": true}");
    // Sending the token only as a bearer header is not enough to end the session.
    EXPECT_EQ(server.post("/api/auth/logout", Record::object(), {bearer(token)}).status, 200);
    EXPECT_EQ(log_count(), before);
    EXPECT_EQ(server.get("/api/auth/me", {bearer(token)}).status, 200);

    EXPECT_EQ(server.post("/api/auth/logout", Record{{"token", token}}).status, 200);
    EXPECT_EQ(last_log()["action"], "logout");
    EXPECT_EQ(last_log()["detail"], "User signed out.");
    EXPECT_EQ(server.get("/api/auth/me", {bearer(token)}).status, 401);
}

// The name is trimmed and lowercased before it is stored but logged as received, hence the doubled
// spaces in the log line. Id 3 follows the two users the server starts with.
TEST_F(AuthApi, CreateUserStoresTrimmedNameAndLogsItAsReceived) {
    std::string admin = server.admin_token();
    auto created =
        server.post("/api/users", Record{{"username", " Clerk "}, {"password", "₹₹₹₹₹₹"}}, {bearer(admin)});
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.json()["user"],
              (Record{{"id", 3}, {"username", "clerk"}, {"role", "employee"}, {"is_active", 1}}));
    EXPECT_EQ(last_log()["detail"], "Created user  Clerk  (employee)");
    EXPECT_NO_THROW(server.login("clerk", "₹₹₹₹₹₹"));  // six code points are enough

    struct Case {
        Record body;
        std::string error;
    };
    // The checks come in a fixed order: a bad role is reported before the short password. A
    // duplicate that differs only in case fails at the database's unique constraint, and that
    // message is passed through as the error.
    for (const Case& c : std::initializer_list<Case>{
             {Record{{"username", "x"}, {"password", "short"}, {"role", "boss"}},
              "Role must be 'admin' or 'employee'"},
             {Record{{"username", "x"}, {"password", "short"}}, "Password must be at least 6 characters"},
             {Record{{"username", "CLERK"}, {"password", "longenough"}},
              "UNIQUE constraint failed: users.username"}}) {
        auto reply = server.post("/api/users", c.body, {bearer(admin)});
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.json()["error"], c.error);
    }
    // The listing holds all three users, and the first entry has neither a hash field nor a salt
    // field.
    auto users = server.get("/api/users", {bearer(admin)}).json()["users"];
    ASSERT_EQ(users.size(), 3u);
    EXPECT_FALSE(users[0].contains("password_hash"));
    EXPECT_FALSE(users[0].contains("salt"));
}

// is_active is read by truthiness. false, 0, the empty string and null switch a user off; the
// string "false", 2 and a non-empty array switch them on. Each change is logged with Python-style
// True or False.
TEST_F(AuthApi, ToggleTruthTableAndDeactivationEndsSessions) {
    std::string admin = server.admin_token();
    std::string employee = server.employee_token();
    struct Case {
        Record is_active;
        bool expected;
    };
    for (const Case& c : std::initializer_list<Case>{{Record(false), false},
                                                     {Record("false"), true},
                                                     {Record(0), false},
                                                     {Record(""), false},
                                                     {Record(nullptr), false},
                                                     {Record(2), true},
                                                     {Record::array({0}), true}}) {
        auto reply = server.post("/api/users/toggle", Record{{"user_id", "2"}, {"is_active", c.is_active}},
                                 {bearer(admin)});
        EXPECT_EQ(reply.json()["is_active"], c.expected) << c.is_active.dump();
        EXPECT_EQ(last_log()["detail"],
                  std::string("Set status of user ID 2 to ") + (c.expected ? "True" : "False"));
    }
    // A request with no is_active field switches the user off. Switching a user off deletes their
    // sessions, so switching them back on does not revive the old token.
    auto absent = server.post("/api/users/toggle", Record{{"user_id", 2}}, {bearer(admin)});
    EXPECT_EQ(absent.json()["is_active"], false);
    EXPECT_EQ(server.get("/api/auth/me", {bearer(employee)}).status, 401);  // deactivation ended it
    server.post("/api/users/toggle", Record{{"user_id", 2}, {"is_active", true}}, {bearer(admin)});
    EXPECT_EQ(server.get("/api/auth/me", {bearer(employee)}).status, 401);  // and it does not come back

    // An administrator who disables themself is out at once.
    EXPECT_EQ(server.post("/api/users/toggle", Record{{"user_id", 1}, {"is_active", false}}, {bearer(admin)})
                  .status,
              200);
    EXPECT_EQ(server.get("/api/users", {bearer(admin)}).status, 401);
}

// A reset replaces the password and ends that user's sessions. An unknown id still gets 200, and a
// password under six characters is refused.
TEST_F(AuthApi, ResetPasswordEndsSessionsAndIgnoresMissingUsers) {
    std::string admin = server.admin_token();
    std::string employee = server.employee_token();
    auto reset = server.post("/api/users/reset", Record{{"user_id", 2}, {"new_password", "fresh-secret"}},
                             {bearer(admin)});
    EXPECT_EQ(reset.json()["message"], "Password updated successfully.");
    EXPECT_EQ(last_log()["detail"], "Reset password for user ID 2");
    EXPECT_EQ(server.get("/api/auth/me", {bearer(employee)}).status, 401);
    EXPECT_NO_THROW(server.login("employee", "fresh-secret"));

    EXPECT_EQ(server
                  .post("/api/users/reset", Record{{"user_id", 999}, {"new_password", "whatever1"}},
                        {bearer(admin)})
                  .status,
              200);
    // A body with no user_id is answered with 400, and the error text is passed through from the
    // server's failure.
    auto missing_id = server.post("/api/users/reset", Record{{"new_password", "whatever1"}}, {bearer(admin)});
    EXPECT_EQ(missing_id.status, 400);
    EXPECT_NE(missing_id.json()["error"].get<std::string>().find("NoneType"), std::string::npos);
    auto too_short =
        server.post("/api/users/reset", Record{{"user_id", 1}, {"new_password", "12345"}}, {bearer(admin)});
    EXPECT_EQ(too_short.json()["error"], "Password must be at least 6 characters");
    // Resetting oneself signs oneself out.
    server.post("/api/users/reset", Record{{"user_id", 1}, {"new_password", "admin-new-1"}}, {bearer(admin)});
    EXPECT_EQ(server.get("/api/users", {bearer(admin)}).status, 401);
}

// The injected clock lets expiry be tested to the second. The session row stores its expiry as
// seconds since the epoch with the half second kept, at sign-in plus 604800 s.
TEST_F(AuthApi, SessionsExpireSevenDaysAfterSignIn) {
    TimePoint start = utc_time(2026, 3, 1, 10, 0, 0, 500000);
    TimePoint now = start;
    set_clock([&now] { return now; });
    std::string token = server.admin_token();
    auto stored = server.db().run(
        [&](Connection& c) { return c.scalar("SELECT expires_at FROM sessions WHERE token = ?", {token}); });
    EXPECT_EQ(stored, "1772964000.5");
    now = start + std::chrono::seconds(604800);  // exactly at expiry: still valid
    EXPECT_EQ(server.get("/api/auth/me", {bearer(token)}).status, 200);
    // One second past expiry the lookup is refused, and the row count below shows the refused
    // lookup also deleted the session.
    now = start + std::chrono::seconds(604801);
    EXPECT_EQ(server.get("/api/auth/me", {bearer(token)}).status, 401);
    set_clock({});
    auto rows = server.db().run(
        [&](Connection& c) { return c.scalar("SELECT COUNT(*) FROM sessions WHERE token = ?", {token}); });
    EXPECT_EQ(rows, 0);
}

// The search text is used as a case-insensitive LIKE pattern. _ stands for one character, so a_b
// finds aXb but not ab, and % (sent URL-encoded as %25) stands for any run of characters. Each
// returned line has six fields, newest first.
TEST_F(AuthApi, ActivityLogSearchWildcardsAndLimit) {
    Database& db = server.db();
    db.log_activity("alice", "admin", "issue_document", "Issued Plovex/SHA/001/2026");
    db.log_activity("bob", "employee", "save_draft", "Saved draft document ID 7");
    db.log_activity("carol", "admin", "aXb", "nothing to see");
    db.log_activity("dave", "admin", "ab", "plain");
    std::string admin = server.admin_token();
    auto search = [&](const std::string& q) {
        std::vector<std::string> users;
        Record reply = server.get("/api/activity-log?q=" + q, {bearer(admin)}).json();
        for (const auto& line : reply["logs"]) users.push_back(line["username"]);
        return users;
    };
    EXPECT_EQ(search("issue"), (std::vector<std::string>{"alice"}));
    EXPECT_EQ(search("a_b"), (std::vector<std::string>{"carol"}));
    EXPECT_EQ(search("SAVED%25ID"), (std::vector<std::string>{"bob"}));
    auto all = server.get("/api/activity-log?q=", {bearer(admin)}).json()["logs"];
    EXPECT_EQ(all[0]["action"], "login");  // newest first
    EXPECT_EQ(all[0].size(), 6u);
    // With more than 500 lines in the log, the endpoint caps its reply at 500, while the database
    // call with no arguments returns 300.
    for (int i = 0; i < 520; ++i) db.log_activity("bulk", "admin", "bulk", "line " + std::to_string(i));
    EXPECT_EQ(server.get("/api/activity-log", {bearer(admin)}).json()["logs"].size(), 500u);
    EXPECT_EQ(db.get_activity_log().size(), 300u);
}

// Lookups are answered from memory while the file is unchanged; whatever another connection or
// another process commits must still end a session at once.
TEST_F(AuthApi, SessionEndedByAnotherWriterIsSeenAtOnce) {
    const std::string db_path = server.db().db_path;
    std::string employee_password = EMPLOYEE_PASSWORD;
    // raw_sql opens a separate SQLite connection, waits up to five seconds on locks the server
    // holds, and runs a single statement as an outside tool would.
    auto raw_sql = [&](const std::string& sql) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db_path.c_str(), &handle), SQLITE_OK);
        sqlite3_busy_timeout(handle, 5000);
        EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(handle);
        sqlite3_close(handle);
    };
    struct Writer {
        const char* what;
        std::function<void(const std::string& token)> end_session;
        bool write_ahead_log = false;  // the file is switched before the session starts
    };
    // Four writers end the session in different ways: another Database object on the same file, a
    // direct UPDATE, the command-line password reset run as a separate process, and the first
    // writer again after the file is switched to write-ahead logging, where commits go to a
    // separate log file.
    const std::vector<Writer> writers{
        {"another owner of the file signs out",
         [&](const std::string& token) { Database(db_path).logout_session(token); }},
        {"an outside tool disables the user",
         [&](const std::string&) { raw_sql("UPDATE users SET is_active = 0 WHERE username = 'employee'"); }},
        {"plovex --set-password in another process",
         [&](const std::string&) {
             // The new password is piped to the binary's standard input. The captured password is
             // then updated so the next round can sign in.
             std::string command = std::string("printf 'changed-pass-9\\n' | ") + PLOVEX_BINARY +
                                   " --set-password employee > /dev/null 2>&1";
             ASSERT_EQ(std::system(command.c_str()), 0);
             employee_password = "changed-pass-9";
         }},
        {"another owner signs out with the file in write-ahead-log mode",
         [&](const std::string& token) { Database(db_path).logout_session(token); }, true},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.what);
        // Every user is re-enabled at the start of each round, because the second writer leaves
        // the employee disabled. The WAL switch is made only before the last writer, and it stays
        // set in the file.
        raw_sql("UPDATE users SET is_active = 1");
        if (writer.write_ahead_log) raw_sql("PRAGMA journal_mode=WAL");
        std::string token = server.login("employee", employee_password);
        // Two successful lookups come first, so the session is already being answered from memory
        // when the outside change lands.
        for (int warm = 0; warm < 2; ++warm)
            ASSERT_EQ(server.get("/api/auth/me", {bearer(token)}).status, 200);
        writer.end_session(token);
        // The very next lookup must see the change, and afterwards the server's own database must
        // hold no session for the token.
        EXPECT_EQ(server.get("/api/auth/me", {bearer(token)}).status, 401);
        EXPECT_FALSE(server.db().get_session(token).has_value());
    }
}

// After five failed sign-ins a name waits before its password is checked again: 1 s, then twice as
// long after each further failure up to five minutes. Unknown names are answered alike.
TEST_F(AuthApi, FailedSignInsThrottleTheNameWithAGrowingCappedWait) {
    // Time is frozen and moved by hand. RealClock's destructor restores the real clock even when a
    // failed ASSERT returns from the test early.
    TimePoint now = utc_time(2026, 3, 1, 10);
    set_clock([&now] { return now; });
    struct RealClock {
        ~RealClock() { set_clock({}); }
    } real_clock;
    auto sign_in = [&](const std::string& name, const std::string& password) {
        return server.post("/api/auth/login", Record{{"username", name}, {"password", password}});
    };
    auto refusal = [](int seconds) {
        return "Too many failed sign-ins; try again in " + std::to_string(seconds) + " s";
    };
    std::vector<std::string> refusals;
    // A real name and an unknown one get identical treatment: five free failures, then a 1 s
    // refusal with a byte-identical reply body. The refused try uses the right password under a
    // differently spelled name, so the count is kept per trimmed, lowercased name.
    for (const std::string name : {"admin", "nobody-here"}) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(sign_in(name, "wrong-" + std::to_string(i)).status, 401) << name;
        // The right password is not even checked, whatever the spelling of the name.
        auto refused = sign_in(name == "admin" ? "  ADMIN " : name, ADMIN_PASSWORD);
        EXPECT_EQ(refused.status, 429) << name;
        EXPECT_EQ(refused.json()["error"], refusal(1)) << name;
        refusals.push_back(refused.body);
    }
    EXPECT_EQ(refusals[0], refusals[1]);
    EXPECT_EQ(sign_in("employee", EMPLOYEE_PASSWORD).status, 200);  // other names are untouched

    // Each failure after its wait doubles the wait, up to 300 s; refusals are answered at once.
    for (int wait : {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}) {
        auto start = std::chrono::steady_clock::now();
        auto refused = sign_in("admin", ADMIN_PASSWORD);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.json()["error"], refusal(wait));
        // This leaves half a second of the wait, which the refusal reports rounded up as 1 s.
        now += std::chrono::milliseconds(wait * 1000 - 500);
        EXPECT_EQ(sign_in("admin", "wrong").json()["error"], refusal(1)) << wait;
        now += std::chrono::milliseconds(500);
        EXPECT_EQ(sign_in("admin", "wrong").status, 401) << wait;
    }
    // The last wait of 300 s began when the final failure was checked, so 100 s later 200 s
    // remain.
    now += std::chrono::seconds(100);
    EXPECT_EQ(sign_in("admin", ADMIN_PASSWORD).json()["error"], refusal(200));

    // A success after the wait starts the count afresh.
    now += std::chrono::seconds(200);
    // At 300 s the wait is over; the right password succeeds and resets the count, so the next
    // five failures are free again.
    EXPECT_EQ(sign_in("admin", ADMIN_PASSWORD).status, 200);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in("admin", "wrong").status, 401);
    EXPECT_EQ(sign_in("admin", ADMIN_PASSWORD).json()["error"], refusal(1));

    // Every wait imposed is in the activity log, under the name tried.
    std::vector<std::string> waits;
    // The log holds one throttled line for each wait imposed on admin: one after the first five
    // failures, eleven from the loop and one after the reset, thirteen in all.
    for (const Record& line : server.db().get_activity_log("login_throttled", 1000)) {
        EXPECT_EQ(line["action"], "login_throttled");
        if (line["username"] == "admin") waits.push_back(line["detail"]);
    }
    // The newest line comes first: the 1 s wait after the reset, then the 300 s wait set by the
    // sixteenth failure (five free failures plus eleven from the loop). The unknown name has one
    // line under its own spelling.
    ASSERT_EQ(waits.size(), 13u);
    EXPECT_EQ(waits.front(), "Sign-in held back for 1 s after 5 failed attempts.");
    EXPECT_EQ(waits[1], "Sign-in held back for 300 s after 16 failed attempts.");
    EXPECT_EQ(server.db().get_activity_log("nobody-here", 10).size(), 1u);
}

// A flood of made-up names neither grows the memory past its bound nor frees a name that waits.
TEST(LoginThrottleMemory, BoundedAndKeepsWaitingNames) {
    // LoginThrottle is tested here without a server: begin opens an attempt for a name,
    // wait_seconds gives its wait, and failed records a failure.
    TimePoint now = utc_time(2026, 3, 1, 10);
    set_clock([&now] { return now; });
    struct RealClock {
        ~RealClock() { set_clock({}); }
    } real_clock;
    // The target uses up its free failures first. Then twice the memory bound of made-up names
    // fail once each; the memory stays at the bound and the target still waits 1 s, so the names
    // dropped are ones that have no wait.
    LoginThrottle throttle;
    for (int i = 0; i < FREE_SIGNIN_FAILURES; ++i) throttle.begin("target").failed();
    for (std::size_t i = 0; i < 2 * MAX_REMEMBERED_SIGNIN_NAMES; ++i) {
        auto attempt = throttle.begin("made-up-" + std::to_string(i));
        // A name seen for the first time never has to wait, however many other names have failed.
        EXPECT_EQ(attempt.wait_seconds(), 0);
        attempt.failed();
    }
    EXPECT_EQ(throttle.remembered(), MAX_REMEMBERED_SIGNIN_NAMES);
    EXPECT_EQ(throttle.begin("target").wait_seconds(), 1);
}

// Tries that arrive together are counted as they are checked: right passwords all get in, and of a
// burst of wrong ones only the free failures are checked.
TEST_F(AuthApi, ParallelSignInsAreCountedExactly) {
    TimePoint now = utc_time(2026, 3, 1, 10);
    set_clock([&now] { return now; });
    struct RealClock {
        ~RealClock() { set_clock({}); }
    } real_clock;
    // burst sends twelve sign-ins at once from separate threads, each storing its status in its
    // own slot, and returns how many replies came back with each status.
    auto burst = [&](const std::string& name, const std::string& password) {
        std::vector<int> statuses(12);
        std::vector<std::thread> clients;
        for (std::size_t i = 0; i < statuses.size(); ++i)
            clients.emplace_back([&, i] {
                statuses[i] =
                    server.post("/api/auth/login", Record{{"username", name}, {"password", password}}).status;
            });
        for (auto& client : clients) client.join();
        std::map<int, int> counts;
        for (int status : statuses) ++counts[status];
        return counts;
    };
    EXPECT_EQ(burst("admin", ADMIN_PASSWORD), (std::map<int, int>{{200, 12}}));
    // Right passwords never count as failures, so all twelve get in. Twelve wrong tries at once
    // give exactly five 401 replies and seven 429 replies, so no try gets past the limit by
    // arriving at the same moment as another.
    EXPECT_EQ(burst("nobody-here", "guess"), (std::map<int, int>{{401, 5}, {429, 7}}));
}
