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

// How a route answers its failures. Every route's failures go through answer_failure, the one
// place where a kind of error becomes a reply:
// - a StorageFault always passes on to the request layer, which answers 503 with its cause;
// - with `missing_as_404`, a NotFoundError is answered 404 with its message;
// - the rest as `others` says: 400 with the message; 500 with `prefix` before it (the routes that
//   make files, where a failure is the program's and not the request's); or, for `refusals_only`,
//   400 for a ValidationError while anything else passes on to the request layer, which logs it
//   and answers nothing, as it does for every route's unexpected failure.
struct FailureAnswers {
    enum class Others { as_400, as_500, refusals_only };
    Others others = Others::as_400;
    const char* prefix = "";
    bool missing_as_404 = false;
};

// The reply to `failure` under `answers`; rethrows what is passed on. Call only inside a catch block.
Reply answer_failure(const std::exception& failure, const FailureAnswers& answers);

template <class Route>
Reply answering_failures(ApiCall& call, const FailureAnswers& answers, Route&& route) {
    try {
        return route(call);
    } catch (const std::exception& failure) {
        return answer_failure(failure, answers);
    }
}

// Every failure answered 400 with its message.
template <class Route>
Reply failures_as_400(ApiCall& call, Route&& route) {
    return answering_failures(call, {}, route);
}

// A missing record answered 404, any other failure 400 with its message.
template <class Route>
Reply not_found_as_404(ApiCall& call, Route&& route) {
    return answering_failures(call, {.missing_as_404 = true}, route);
}

// Every failure answered 500 with `prefix` before its message.
template <class Route>
Reply failures_as_500(ApiCall& call, const char* prefix, Route&& route) {
    return answering_failures(call, {.others = FailureAnswers::Others::as_500, .prefix = prefix}, route);
}

// A refusal (ValidationError) answered 400; anything else passes on.
template <class Route>
Reply refusals_as_400(ApiCall& call, Route&& route) {
    return answering_failures(call, {.others = FailureAnswers::Others::refusals_only}, route);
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
// The same reply from a page already written as text.
Reply list_text_reply(const char* key, const PagedText& listed);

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
