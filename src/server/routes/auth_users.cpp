// Sign-in and sign-out, the signed-in user, user administration and the activity log.
#include "common/errors.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "server/login_throttle.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace {

// A body member that falls back to "" when absent or false-like; other non-texts are refused.
std::string text_or_empty(const Record& body, const char* key) {
    const Record& value = member(body, key);
    if (!is_filled(value)) return "";
    if (!value.is_string()) throw ValidationError(std::string(key) + " must be a text");
    return value.get<std::string>();
}

// A body member with a default used only when the member is absent; anything but a text is refused.
std::string strict_text_or_default(const Record& body, const char* key, const char* fallback) {
    if (!body.is_object() || !body.contains(key)) return fallback;
    const Record& value = body[key];
    if (!value.is_string())
        throw ValidationError(std::string(key) + " must be a text, not " + message_text(value));
    return value.get<std::string>();
}

}  // namespace

// A name whose wait has not passed is refused before its password is looked at, whether or not
// such a user exists; the wait never holds up the connection.
Reply login(ApiCall& call) {
    std::string username = unicode_lower(trim(text_or_empty(call.body, "username")));
    std::string password = text_or_empty(call.body, "password");
    LoginThrottle::Try attempt = call.app.login_throttle.begin(username);
    if (attempt.wait_seconds() > 0)
        return error_reply(
            429, "Too many failed sign-ins; try again in " + std::to_string(attempt.wait_seconds()) + " s");
    auto result = call.app.db->authenticate(username, password);
    if (!result) {
        auto failure = attempt.failed();
        if (failure.wait_seconds > 0)
            call.app.db->log_activity(throttle_key(username), "", "login_throttled",
                                      "Sign-in held back for " + std::to_string(failure.wait_seconds) +
                                          " s after " + std::to_string(failure.failures) +
                                          " failed attempts.");
        return error_reply(401, "Invalid username or password.");
    }
    attempt.succeeded();
    call.app.db->log_activity(username, (*result)["role"].get<std::string>(), "login",
                              "User successfully authenticated.");
    Reply reply = ok_reply({{"session", *result}});
    // A tab the front end opens on a file (a document's PDF) sends no bearer header; the cookie
    // carries the session there. Script cannot read it, and no other site's page sends it.
    reply.headers.emplace_back("Set-Cookie", std::string(SESSION_COOKIE_NAME) + "=" +
                                                 (*result)["token"].get<std::string>() +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
    return reply;
}

Reply logout(ApiCall& call) {
    std::string token = text_or_empty(call.body, "token");
    if (auto session = call.app.db->get_session(token)) {
        call.app.db->log_activity((*session)["username"].get<std::string>(),
                                  (*session)["role"].get<std::string>(), "logout", "User signed out.");
        call.app.db->logout_session(token);
    }
    Reply reply = ok_reply();
    reply.headers.emplace_back(
        "Set-Cookie", std::string(SESSION_COOKIE_NAME) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    return reply;
}

namespace {

Reply create_user(ApiCall& call) {
    std::string username = strict_text_or_default(call.body, "username", "");
    std::string password = strict_text_or_default(call.body, "password", "");
    std::string role = strict_text_or_default(call.body, "role", "employee");
    Record user = call.app.db->create_user(username, password, role);
    call.app.db->log_activity(call.username(), call.role(), "create_user",
                              "Created user " + username + " (" + role + ")");
    return ok_reply({{"user", user}});
}

Reply reset_password(ApiCall& call) {
    std::int64_t user_id = to_int_id(member(call.body, "user_id"));
    std::string new_password = strict_text_or_default(call.body, "new_password", "");
    call.app.db->reset_user_password(user_id, new_password);
    call.app.db->log_activity(call.username(), call.role(), "reset_password",
                              "Reset password for user ID " + std::to_string(user_id));
    return ok_reply({{"message", "Password updated successfully."}});
}

Reply toggle_user(ApiCall& call) {
    std::int64_t user_id = to_int_id(member(call.body, "user_id"));
    bool is_active = is_filled(member(call.body, "is_active"));
    call.app.db->set_user_status(user_id, is_active);
    call.app.db->log_activity(
        call.username(), call.role(), "toggle_user",
        "Set status of user ID " + std::to_string(user_id) + " to " + (is_active ? "True" : "False"));
    return ok_reply({{"is_active", is_active}});
}

}  // namespace

Reply current_user(ApiCall& call) {
    return ok_reply({{"user", *call.session}});
}

Reply list_users(ApiCall& call) {
    return ok_reply({{"users", as_list(call.app.db->get_all_users())}});
}

Reply activity_log(ApiCall& call) {
    // Without a limit, the latest 500 entries, as always.
    return failures_as_400(call, [](ApiCall& call) {
        Page page = requested_page(call, {"id", "timestamp", "username", "role", "action"});
        if (!page.limit)
            return ok_reply({{"logs", as_list(call.app.db->get_activity_log(query_value(call, "q"), 500))}});
        return list_reply("logs", call.app.db->get_activity_log(query_value(call, "q"), page));
    });
}

Reply add_user(ApiCall& call) {
    return failures_as_400(call, create_user);
}

Reply reset_user_password(ApiCall& call) {
    return failures_as_400(call, reset_password);
}

Reply set_user_active(ApiCall& call) {
    return failures_as_400(call, toggle_user);
}

}  // namespace plovex::routes
