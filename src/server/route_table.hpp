#pragma once
// The API's route table: for each method and path, who may ask (the gate) and which handler answers.
#include <span>
#include <string_view>

#include "server/app_handler.hpp"

namespace plovex {

// Who may use a route: anyone, a signed-in user, or an administrator.
enum class Gate { open, session, administrator };

// One row of the table. `pattern` is a path in which "{id}" stands for one or more decimal digits
// and a "*" at the end for any rest, none included. A row without a handler only gates: once the
// caller is let through, the request goes on as if no route owned it (a GET to the static files,
// a POST to 404 "Endpoint not found"), its body unread.
struct Route {
    std::string_view method;
    std::string_view pattern;
    Gate gate;
    Reply (*handler)(ApiCall&);
};

// Every route, in the order they are tried: the first row whose method and pattern match a request
// owns it.
std::span<const Route> route_table();

// Whether `path` fits `pattern`, read as a Route reads it.
bool path_matches(std::string_view pattern, std::string_view path);

}  // namespace plovex
