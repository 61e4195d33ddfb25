// The accounting API: chart, vouchers, books, statements, reconciliation.
#include "accounting/accounting_manager.hpp"
#include "common/clock.hpp"
#include "common/values.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace {

// The single accessor through which every handler here reaches the application's accounting
// manager.
AccountingManager& books(ApiCall& call) {
    return *call.app.accounting;
}

// Creates the group from the request body, logs it under the caller's name and role, and answers
// the stored record; add_account_group wraps it so its failures become 400.
Reply create_group(ApiCall& call) {
    Record group = books(call).create_account_group(call.body);
    call.app.db->log_activity(call.username(), call.role(), "create_account_group",
                              "Created account group " + plain_text(group["name"]));
    return ok_reply({{"group", group}});
}

// Besides the saved ledger, the reply carries GSTIN warnings computed from the saved gstin and
// state, so a doubtful number is reported after the save rather than blocking it.
Reply save_ledger(ApiCall& call) {
    Record ledger = books(call).save_ledger(call.body);
    call.app.db->log_activity(
        call.username(), call.role(), "save_ledger",
        "Saved ledger " + plain_text(ledger["name"]) + " (" + plain_text(ledger["group_name"]) + ")");
    return ok_reply({{"ledger", ledger},
                     {"warnings", gstin_warnings_record(member(ledger, "gstin"), member(ledger, "state"))}});
}

Reply save_cost_center(ApiCall& call) {
    Record center = books(call).save_cost_center(call.body);
    call.app.db->log_activity(call.username(), call.role(), "save_cost_center",
                              "Saved cost center " + plain_text(center["code"]));
    return ok_reply({{"cost_center", center}});
}

// Unlike the other writers here, no activity line is logged in this handler; the caller's username
// goes into create_voucher itself.
Reply create_voucher(ApiCall& call) {
    return ok_reply({{"voucher", books(call).create_voucher(call.body, call.username())}});
}

// A member as its text, null when given as null, the fallback when missing.
Record given_or_default(const Record& body, const char* key, const char* fallback) {
    // For example, a body of {"notes": null} yields a null Record, a body of {} yields the
    // fallback "", and {"notes": 5} yields the text of 5.
    if (!body.is_object() || !body.contains(key)) return fallback;
    return body[key].is_null() ? Record() : Record(plain_text(body[key]));
}

Reply reconcile(ApiCall& call) {
    // The voucher id is taken from the body; everything after it runs inside failures_as_400
    // through reconcile_voucher.
    std::int64_t voucher_id = to_int_id(member(call.body, "voucher_id"));
    // A null given for the bank, the reference or the notes stays null: the table refuses a
    // reconciliation against no bank, and keeps no reference as NULL rather than as empty text.
    Record bank = given_or_default(call.body, "bank_ledger", "Bank of Baroda");
    const Record& date_value = member(call.body, "clearance_date");
    // A missing or unfilled clearance_date, as is_filled judges it, falls back to today's local
    // date, and the resolved date is also what the activity log records.
    std::string clearance = is_filled(date_value) ? plain_text(date_value) : local_date_text(now_utc());
    // The bank default applies only when bank_ledger is absent, and it is the same name
    // bank_reconciliation uses when no bank query is given.
    Record result = books(call).reconcile_voucher(voucher_id, bank, clearance,
                                                  given_or_default(call.body, "reference_no", ""),
                                                  given_or_default(call.body, "notes", ""));
    call.app.db->log_activity(call.username(), call.role(), "reconcile_bank",
                              "Reconciled voucher #" + std::to_string(voucher_id) + " on " + clearance);
    return ok_reply({{"result", result}});
}

}  // namespace

// Unlike given_or_default, an explicit null becomes empty text rather than null and the result is
// a plain string; the export routes rely on it for their defaults.
std::string text_or_default(const Record& body, const char* key, const std::string& fallback) {
    if (!body.is_object() || !body.contains(key)) return fallback;
    return body[key].is_null() ? "" : plain_text(body[key]);
}

Reply account_groups(ApiCall& call) {
    return ok_reply({{"groups", as_list(books(call).get_account_groups())}});
}

Reply add_account_group(ApiCall& call) {
    return failures_as_400(call, create_group);
}

Reply ledgers(ApiCall& call) {
    return ok_reply(
        {{"ledgers", as_list(books(call).get_ledgers(query_value(call, "group"), query_value(call, "q")))}});
}

Reply store_ledger(ApiCall& call) {
    return failures_as_400(call, save_ledger);
}

Reply cost_centers(ApiCall& call) {
    return ok_reply({{"cost_centers", as_list(books(call).get_cost_centers())}});
}

Reply store_cost_center(ApiCall& call) {
    return failures_as_400(call, save_cost_center);
}

Reply vouchers(ApiCall& call) {
    // Runs inside failures_as_400 so that a bad filter or page request becomes a 400; the four
    // column names given to requested_page are the sort keys it is offered.
    return failures_as_400(call, [&](ApiCall&) {
        return list_reply(
            "vouchers",
            books(call).get_vouchers(
                query_value(call, "type"), query_value(call, "start_date"), query_value(call, "end_date"),
                requested_page(call, {"voucher_number", "voucher_type", "date", "total_amount"}),
                query_value(call, "q")));
    });
}

Reply add_voucher(ApiCall& call) {
    return failures_as_400(call, create_voucher);
}

Reply daybook(ApiCall& call) {
    // A single date and a start/end range are all passed through as given, and the manager decides
    // how they combine.
    return ok_reply({{"daybook", as_list(books(call).get_daybook(query_value(call, "date"),
                                                                 query_value(call, "start_date"),
                                                                 query_value(call, "end_date")))}});
}

Reply ledger_statement(ApiCall& call) {
    // The ledger name is wrapped in a Record, and the statement comes back as text, answered
    // through ok_text_reply under the key statement.
    return ok_text_reply("statement", books(call).get_ledger_statement_text(
                                          Record(query_value(call, "ledger")),
                                          query_value(call, "start_date"), query_value(call, "end_date")));
}

// These report handlers take no parameters and are not wrapped in failures_as_400, so an exception
// from the manager is not turned into a 400 here.
Reply trial_balance(ApiCall& call) {
    return ok_reply({{"trial_balance", books(call).get_trial_balance()}});
}

Reply profit_and_loss(ApiCall& call) {
    return ok_reply({{"pnl", books(call).get_profit_and_loss()}});
}

Reply balance_sheet(ApiCall& call) {
    return ok_reply({{"balance_sheet", books(call).get_balance_sheet()}});
}

Reply cash_bank_books(ApiCall& call) {
    return ok_reply({{"books", books(call).get_cash_bank_books()}});
}

Reply aging(ApiCall& call) {
    // Without a type query the aging report is for receivables.
    return ok_reply({{"aging", books(call).get_aging_report(query_value(call, "type", "receivables"))}});
}

Reply gst_summary(ApiCall& call) {
    return ok_reply({{"gst_summary", books(call).get_gst_summary(query_value(call, "start_date"),
                                                                 query_value(call, "end_date"))}});
}

Reply bank_reconciliation(ApiCall& call) {
    // A missing bank query falls back to the same bank name that reconcile uses.
    return ok_reply(
        {{"brs", books(call).get_bank_reconciliation(query_value(call, "bank", "Bank of Baroda"))}});
}

Reply reconcile_voucher(ApiCall& call) {
    return failures_as_400(call, reconcile);
}

}  // namespace plovex::routes
