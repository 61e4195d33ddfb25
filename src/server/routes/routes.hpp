#pragma once
// Route groups. Each answers nothing when none of its routes owns the path; the gates in
// api_router.cpp have already admitted the caller.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "excel_export/xlsx_writer.hpp"

#include "common/errors.hpp"
#include "database/paging.hpp"
#include "server/app_handler.hpp"

namespace plovex::routes {

// A query value, or the fallback when it is absent or empty.
inline std::string query_value(const ApiCall& call, const char* name, const char* fallback = "") {
    auto found = call.query.find(name);
    return found == call.query.end() ? fallback : found->second;
}

inline Record as_list(std::vector<Record> rows) {
    Record list = Record::array();
    for (auto& row : rows) list.push_back(std::move(row));
    return list;
}

// A body member's text with a default used only when the member is absent; null passes on as "".
std::string text_or_default(const Record& body, const char* key, const std::string& fallback);

// Runs a route whose every failure is answered 400 with its message.
template <class Route>
Reply failures_as_400(ApiCall& call, Route route) {
    try {
        return route(call);
    } catch (const std::exception& failure) {
        pass_on_storage_faults(failure);
        return error_reply(400, failure.what());
    }
}

// The digit grouping the settings choose for workbooks.
xlsx::Grouping workbook_grouping(const ApiCall& call);

// gstin_warnings as a JSON list, for the replies that save a GSTIN.
Record gstin_warnings_record(const Record& gstin, const Record& state);

// The page a list request asks for with `limit` (1 to MAX_PAGE_ROWS) and `offset` (0 or more);
// no limit when `limit` is absent. Throws ValidationError for any other value.
// The page asked for (`limit`, `offset`) and the order (`sort`, one of the list's `sortable` columns, and
// `dir`, asc or desc); refuses (ValidationError) anything else.
Page requested_page(const ApiCall& call, std::initializer_list<std::string_view> sortable = {});

// {key: rows}, with "total_count" when the rows are a page.
Reply list_reply(const char* key, PagedRows listed);

// Sign-in, sign-out, the caller, users and the activity log.
std::optional<Reply> auth_public_post(ApiCall& call);
std::optional<Reply> auth_session_get(ApiCall& call);
std::optional<Reply> auth_admin_get(ApiCall& call);
std::optional<Reply> auth_admin_post(ApiCall& call);

// Customers, settings, inventory, uploads and documents.
std::optional<Reply> documents_session_get(ApiCall& call);
std::optional<Reply> documents_admin_get(ApiCall& call);
std::optional<Reply> documents_session_post(ApiCall& call);
std::optional<Reply> documents_admin_post(ApiCall& call);
std::optional<Reply> inventory_put_delete(ApiCall& call, const std::string& method);

// The accounting API (administrators only).
std::optional<Reply> accounting_get(ApiCall& call);
std::optional<Reply> accounting_post(ApiCall& call);
std::optional<Reply> accounting_exports_get(ApiCall& call);
std::optional<Reply> accounting_exports_post(ApiCall& call);

// Receipts, credit notes and the outstanding bills.
std::optional<Reply> receivables_get(ApiCall& call);
std::optional<Reply> receivables_post(ApiCall& call);

// Ledger, expenses, costing, reports, backups and sync.
std::optional<Reply> integrity_get(ApiCall& call);
// Public: GET /verify (a page) and GET /api/verify (JSON). Administrators: POST /api/verification-site.
std::optional<Reply> verify_public_get(ApiCall& call);
std::optional<Reply> verify_admin_post(ApiCall& call);
std::optional<Reply> operations_get(ApiCall& call);
std::optional<Reply> operations_post(ApiCall& call);
std::optional<Reply> management_reports_post(ApiCall& call);

}  // namespace plovex::routes
