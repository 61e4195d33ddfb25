// The gates in front of the API routes: the route table's row that owns a request says who may ask,
// and this is where the caller is let through or turned away.
#include <string_view>

#include "common/field_limits.hpp"
#include "server/app_handler.hpp"
#include "server/route_table.hpp"

namespace plovex {
namespace {

constexpr std::string_view ADMIN_ONLY = "Access forbidden: Administrator privileges required.";

const Route* owning_route(std::string_view method, std::string_view path) {
    for (const Route& route : route_table())
        if (route.method == method && path_matches(route.pattern, path)) return &route;
    return nullptr;
}

// The reply to a caller the gate turns away. A GET or POST without a session is asked to sign in
// (401), one without the administrator's role refused (403); PUT and DELETE, administrators' alone,
// answer 403 to anyone else.
Reply refusal(std::string_view method, bool signed_in) {
    if (method == "GET")
        return signed_in ? error_reply(403, std::string(ADMIN_ONLY)) : error_reply(401, "Not authenticated");
    if (method == "POST")
        return signed_in ? error_reply(403, std::string(ADMIN_ONLY))
                         : error_reply(401, "Authentication required");
    return error_reply(403, "Admin required");
}

bool admitted(const ApiCall& call, Gate gate) {
    switch (gate) {
        case Gate::open:
            return true;
        case Gate::session:
            return call.session.has_value();
        case Gate::administrator:
            return call.session && call.role() == "admin";
    }
    return false;
}

}  // namespace

std::optional<Reply> dispatch_api(ApiCall& call) {
    const std::string& method = call.request.method;
    const Route* route = owning_route(method, call.path);
    if (!route) return std::nullopt;
    if (route->gate != Gate::open) {
        // The session is looked up only for a gated route.
        call.session = lookup_session(call.app, call.request);
        if (!admitted(call, route->gate)) return refusal(method, call.session.has_value());
        // The body is checked once the caller is let in, before the handler reads it.
        if (route->handler)
            if (auto problem = overlong_field(call.body)) return error_reply(400, *problem);
    }
    if (!route->handler) return std::nullopt;
    return route->handler(call);
}

}  // namespace plovex
