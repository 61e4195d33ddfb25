// The gates in front of the API routes and the order in which routes are tried.
#include <algorithm>
#include <array>
#include <string_view>

#include "common/field_limits.hpp"
#include "server/app_handler.hpp"
#include "server/routes/document_pdf.hpp"
#include "server/routes/routes.hpp"

namespace plovex {
namespace {

constexpr std::string_view NOT_AUTHENTICATED = "Not authenticated";
constexpr std::string_view AUTHENTICATION_REQUIRED = "Authentication required";
constexpr std::string_view ADMIN_ONLY = "Access forbidden: Administrator privileges required.";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

template <std::size_t N>
bool one_of(std::string_view path, const std::array<std::string_view, N>& paths) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool is_admin(const ApiCall& call) {
    return call.session && call.role() == "admin";
}

// /api/documents/{id}: the text after the last "/" must be decimal digits.
bool is_document_id_path(std::string_view path) {
    std::string_view last = path.substr(path.rfind('/') + 1);
    return !last.empty() &&
           std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// /api/documents/{id}/pdf and the like: a document's id followed by `suffix`.
bool is_document_suffix_path(std::string_view path, std::string_view suffix) {
    return starts_with(path, "/api/documents/") && path.size() > suffix.size() &&
           path.substr(path.size() - suffix.size()) == suffix &&
           is_document_id_path(path.substr(0, path.size() - suffix.size()));
}

bool is_document_pdf_path(std::string_view path) {
    return is_document_suffix_path(path, "/pdf");
}

// The e-invoice routes of a document, for administrators: /api/documents/{id}/einvoice (GET) and
// /api/documents/{id}/irn (POST).
bool is_einvoice_path(std::string_view path) {
    return is_document_suffix_path(path, "/einvoice") || is_document_suffix_path(path, "/irn");
}

constexpr std::array<std::string_view, 8> SESSION_GET_PATHS = {
    "/api/auth/me",   "/api/customers",    "/api/documents",         "/api/settings",
    "/api/inventory", "/api/field-limits", "/api/dashboard/summary", "/api/gstin/check"};
constexpr std::array<std::string_view, 15> ADMIN_GET_PATHS = {"/api/customers/statement",
                                                              "/api/settings/number-example",
                                                              "/api/gst/gstr3b",
                                                              "/api/gst/gstr1",
                                                              "/api/payables",
                                                              "/api/ledger",
                                                              "/api/costing",
                                                              "/api/expenses",
                                                              "/api/activity-log",
                                                              "/api/receipts",
                                                              "/api/users",
                                                              "/api/recycled-pool",
                                                              "/api/backup/detect",
                                                              "/api/setup",
                                                              "/api/receivables"};
constexpr std::array<std::string_view, 7> SESSION_POST_PATHS = {
    "/api/customers",         "/api/documents/draft", "/api/documents/issue",  "/api/documents/cancel",
    "/api/documents/reissue", "/api/documents/pdf",   "/api/documents/convert"};
constexpr std::array<std::string_view, 23> ADMIN_POST_PATHS = {"/api/users",
                                                               "/api/verification-site",
                                                               "/api/gst/gstr1/export",
                                                               "/api/customers/statement",
                                                               "/api/payments",
                                                               "/api/receipts",
                                                               "/api/receipts/allocate",
                                                               "/api/receipts/release",
                                                               "/api/receipts/cancel",
                                                               "/api/documents/credit-note",
                                                               "/api/users/reset",
                                                               "/api/users/toggle",
                                                               "/api/settings",
                                                               "/api/artifacts/upload",
                                                               "/api/inventory",
                                                               "/api/expenses",
                                                               "/api/reports/export",
                                                               "/api/backup/run",
                                                               "/api/sync",
                                                               "/api/backup/restore/check",
                                                               "/api/backup/restore",
                                                               "/api/setup",
                                                               "/api/setup/logo"};

// The reply of the first group that answers; the groups after it are not asked (nor is the reply,
// which may hold a large report, copied past them).
template <class... Groups>
std::optional<Reply> first_route(ApiCall& call, Groups... groups) {
    std::optional<Reply> reply;
    ((reply = groups(call)).has_value() || ...);
    return reply;
}

}  // namespace

std::optional<Reply> dispatch_get(ApiCall& call) {
    const std::string& path = call.path;
    if (auto reply = routes::integrity_get(call)) return reply;
    if (auto reply = routes::verify_public_get(call)) return reply;
    bool session_group = one_of(path, SESSION_GET_PATHS) || starts_with(path, "/api/documents/");
    bool admin_group =
        one_of(path, ADMIN_GET_PATHS) || starts_with(path, "/api/accounting/") || is_einvoice_path(path);
    if (is_einvoice_path(path)) session_group = false;
    if (!session_group && !admin_group) return std::nullopt;
    // The session is looked up only for the gated groups.
    call.session = lookup_session(call.app, call.request);
    if (session_group) {
        if (!call.session) return error_reply(401, std::string(NOT_AUTHENTICATED));
        // Under /api/documents/ only a numeric id is a route; anything else ends at the static files.
        if (!starts_with(path, "/api/documents/") || is_document_id_path(path) || is_document_pdf_path(path))
            return first_route(call, routes::auth_session_get, routes::documents_session_get);
    }
    if (!admin_group) return std::nullopt;
    if (!call.session) return error_reply(401, std::string(NOT_AUTHENTICATED));
    if (!is_admin(call)) return error_reply(403, std::string(ADMIN_ONLY));
    return first_route(call, routes::auth_admin_get, routes::documents_admin_get, routes::operations_get,
                       routes::accounting_get, routes::receivables_get);
}

std::optional<Reply> dispatch_post(ApiCall& call) {
    if (auto reply = routes::auth_public_post(call)) return reply;
    call.session = lookup_session(call.app, call.request);
    if (!call.session) return error_reply(401, std::string(AUTHENTICATION_REQUIRED));
    const std::string& path = call.path;
    if (one_of(path, SESSION_POST_PATHS)) {
        if (auto problem = overlong_field(call.body)) return error_reply(400, *problem);
        if (auto reply = routes::document_pdf(call)) return reply;
        return routes::documents_session_post(call);
    }
    bool admin_group =
        one_of(path, ADMIN_POST_PATHS) || starts_with(path, "/api/accounting/") || is_einvoice_path(path);
    if (!admin_group) return std::nullopt;
    if (!is_admin(call)) return error_reply(403, std::string(ADMIN_ONLY));
    if (auto problem = overlong_field(call.body)) return error_reply(400, *problem);
    return first_route(call, routes::auth_admin_post, routes::documents_admin_post, routes::operations_post,
                       routes::accounting_post, routes::receivables_post, routes::verify_admin_post);
}

std::optional<Reply> dispatch_put_delete(ApiCall& call, const std::string& method) {
    call.session = lookup_session(call.app, call.request);
    if (!is_admin(call)) return error_reply(403, "Admin required");
    if (auto problem = overlong_field(call.body)) return error_reply(400, *problem);
    return routes::inventory_put_delete(call, method);
}

}  // namespace plovex
