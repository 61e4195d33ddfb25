#pragma once
// The route handlers and what they share. The route table (route_table.cpp) decides which handler
// answers a request, and its gate has already admitted the caller when the handler runs.
#include <initializer_list>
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

// Sign-in, sign-out, the caller, users and the activity log (auth_users.cpp).
Reply login(ApiCall& call);
Reply logout(ApiCall& call);
Reply current_user(ApiCall& call);
Reply list_users(ApiCall& call);
Reply activity_log(ApiCall& call);
Reply add_user(ApiCall& call);
Reply reset_user_password(ApiCall& call);
Reply set_user_active(ApiCall& call);

// Customers, settings, inventory, uploads and documents (documents.cpp).
Reply list_customers(ApiCall& call);
Reply store_customer(ApiCall& call);
Reply show_settings(ApiCall& call);
Reply save_settings(ApiCall& call);
Reply number_example_preview(ApiCall& call);
Reply field_limits(ApiCall& call);
Reply gstin_check(ApiCall& call);
Reply dashboard_summary(ApiCall& call);
Reply list_inventory(ApiCall& call);
Reply store_inventory_item(ApiCall& call);
Reply update_inventory_item(ApiCall& call);
Reply delete_inventory_item(ApiCall& call);
Reply setup_state(ApiCall& call);
Reply finish_setup(ApiCall& call);
Reply store_logo(ApiCall& call);
Reply upload_artifact(ApiCall& call);
Reply recycled_pool(ApiCall& call);
Reply list_documents(ApiCall& call);
Reply show_document(ApiCall& call);
Reply store_draft(ApiCall& call);
Reply issue_document(ApiCall& call);
Reply cancel_document(ApiCall& call);
Reply reissue_document(ApiCall& call);
Reply convert_quotation_to_invoice(ApiCall& call);
// GET /api/documents/{id}/einvoice and POST /api/documents/{id}/irn.
Reply document_einvoice(ApiCall& call);
Reply register_irn(ApiCall& call);
// POST /api/documents/pdf and GET /api/documents/{id}/pdf are in document_pdf.hpp.

// The accounting API (accounting.cpp).
Reply account_groups(ApiCall& call);
Reply add_account_group(ApiCall& call);
Reply ledgers(ApiCall& call);
Reply store_ledger(ApiCall& call);
Reply cost_centers(ApiCall& call);
Reply store_cost_center(ApiCall& call);
Reply vouchers(ApiCall& call);
Reply add_voucher(ApiCall& call);
Reply daybook(ApiCall& call);
Reply ledger_statement(ApiCall& call);
Reply trial_balance(ApiCall& call);
Reply profit_and_loss(ApiCall& call);
Reply balance_sheet(ApiCall& call);
Reply cash_bank_books(ApiCall& call);
Reply aging(ApiCall& call);
Reply gst_summary(ApiCall& call);
Reply bank_reconciliation(ApiCall& call);
Reply reconcile_voucher(ApiCall& call);

// Exchange and exports: Tally XML, statements, GST returns, management workbooks (accounting_exports.cpp).
Reply tally_import_status(ApiCall& call);
Reply import_tally_xml(ApiCall& call);
Reply export_tally_masters(ApiCall& call);
Reply export_tally_vouchers(ApiCall& call);
Reply export_accounting_csv(ApiCall& call);
Reply export_accounting_excel(ApiCall& call);
Reply gstr3b_report(ApiCall& call);
Reply gstr1_report(ApiCall& call);
Reply export_gstr1(ApiCall& call);
Reply management_report(ApiCall& call);

// Receipts, payments, credit notes, statements and the outstanding bills (receivables.cpp).
Reply receipts(ApiCall& call);
Reply add_receipt(ApiCall& call);
Reply allocate_receipt_to_bills(ApiCall& call);
Reply release_receipt_allocation(ApiCall& call);
Reply cancel_receipt_record(ApiCall& call);
Reply record_supplier_payment(ApiCall& call);
Reply add_credit_note(ApiCall& call);
Reply statement_download(ApiCall& call);
Reply statement_of_account(ApiCall& call);
// GET /api/receivables and GET /api/payables.
Reply outstanding_bills(ApiCall& call);

// Health, ledger integrity, the ledger, expenses, costing, backups and sync (operations.cpp).
Reply health(ApiCall& call);
Reply integrity(ApiCall& call);
Reply integrity_progress(ApiCall& call);
Reply ledger_entries(ApiCall& call);
Reply job_costing(ApiCall& call);
Reply list_expenses(ApiCall& call);
Reply record_expense(ApiCall& call);
Reply detect_backup_folders(ApiCall& call);
Reply run_backup(ApiCall& call);
Reply backup_restore_check(ApiCall& call);
Reply backup_restore(ApiCall& call);
Reply sync_online(ApiCall& call);

// Verification of a document's QR: GET /verify (a page) and GET /api/verify (JSON), and the website
// kit for the company's own site (verify.cpp).
Reply verify_page(ApiCall& call);
Reply verify_json(ApiCall& call);
Reply export_verification_site(ApiCall& call);

}  // namespace plovex::routes
