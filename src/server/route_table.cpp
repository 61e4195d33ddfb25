// Every API route: method, path, gate and handler, in the order the routes are tried.
#include "server/route_table.hpp"

#include "server/routes/document_pdf.hpp"
#include "server/routes/routes.hpp"

namespace plovex {
namespace {

using namespace routes;

constexpr Gate OPEN = Gate::open;
constexpr Gate SESSION = Gate::session;
constexpr Gate ADMIN = Gate::administrator;

// What a POST, PUT or DELETE finds past the gate of a path that holds no route.
Reply no_endpoint(ApiCall&) {
    return endpoint_not_found();
}

constexpr Route ROUTES[] = {
    // For anyone: no session is looked up.
    {"GET", "/api/health", OPEN, health},
    {"GET", "/api/integrity", OPEN, integrity},
    {"GET", "/api/integrity/progress", OPEN, integrity_progress},
    {"GET", "/verify", OPEN, verify_page},
    {"GET", "/api/verify", OPEN, verify_json},
    {"POST", "/api/auth/login", OPEN, login},
    {"POST", "/api/auth/logout", OPEN, logout},

    // For every signed-in user.
    {"GET", "/api/auth/me", SESSION, current_user},
    {"GET", "/api/customers", SESSION, list_customers},
    {"POST", "/api/customers", SESSION, store_customer},
    {"GET", "/api/settings", SESSION, show_settings},
    {"GET", "/api/field-limits", SESSION, field_limits},
    {"GET", "/api/gstin/check", SESSION, gstin_check},
    {"GET", "/api/dashboard/summary", SESSION, dashboard_summary},
    {"GET", "/api/inventory", SESSION, list_inventory},
    {"GET", "/api/documents", SESSION, list_documents},
    {"POST", "/api/documents/draft", SESSION, store_draft},
    {"POST", "/api/documents/issue", SESSION, issue_document},
    {"POST", "/api/documents/cancel", SESSION, cancel_document},
    {"POST", "/api/documents/reissue", SESSION, reissue_document},
    {"POST", "/api/documents/convert", SESSION, convert_quotation_to_invoice},
    {"POST", "/api/documents/pdf", SESSION, print_document},

    // A document by its id, and its e-invoice (administrators', whichever the method). Nothing else
    // under /api/documents/ is a route for a GET: it asks for a session and then falls to the
    // static files.
    {"GET", "/api/documents/{id}", SESSION, show_document},
    {"GET", "/api/documents/{id}/pdf", SESSION, document_pdf_file},
    {"GET", "/api/documents/{id}/einvoice", ADMIN, document_einvoice},
    {"GET", "/api/documents/{id}/irn", ADMIN, nullptr},
    {"POST", "/api/documents/{id}/irn", ADMIN, register_irn},
    {"POST", "/api/documents/{id}/einvoice", ADMIN, no_endpoint},
    {"GET", "/api/documents/*", SESSION, nullptr},

    // Administrators: users and the activity log.
    {"GET", "/api/users", ADMIN, list_users},
    {"POST", "/api/users", ADMIN, add_user},
    {"POST", "/api/users/reset", ADMIN, reset_user_password},
    {"POST", "/api/users/toggle", ADMIN, set_user_active},
    {"GET", "/api/activity-log", ADMIN, activity_log},

    // Set-up, settings, inventory, uploads and recycled numbers.
    {"GET", "/api/setup", ADMIN, setup_state},
    {"POST", "/api/setup", ADMIN, finish_setup},
    {"POST", "/api/setup/logo", ADMIN, store_logo},
    {"POST", "/api/settings", ADMIN, save_settings},
    {"GET", "/api/settings/number-example", ADMIN, number_example_preview},
    {"POST", "/api/inventory", ADMIN, store_inventory_item},
    // The item's id is read from the path's last part by the handler, whatever it holds.
    {"PUT", "/api/inventory/*", ADMIN, update_inventory_item},
    {"DELETE", "/api/inventory/*", ADMIN, delete_inventory_item},
    {"POST", "/api/artifacts/upload", ADMIN, upload_artifact},
    {"GET", "/api/recycled-pool", ADMIN, recycled_pool},

    // Receipts, payments, credit notes, statements of account and the outstanding bills.
    {"GET", "/api/receipts", ADMIN, receipts},
    {"POST", "/api/receipts", ADMIN, add_receipt},
    {"POST", "/api/receipts/allocate", ADMIN, allocate_receipt_to_bills},
    {"POST", "/api/receipts/release", ADMIN, release_receipt_allocation},
    {"POST", "/api/receipts/cancel", ADMIN, cancel_receipt_record},
    {"POST", "/api/payments", ADMIN, record_supplier_payment},
    {"POST", "/api/documents/credit-note", ADMIN, add_credit_note},
    {"GET", "/api/customers/statement", ADMIN, statement_download},
    {"POST", "/api/customers/statement", ADMIN, statement_of_account},
    {"GET", "/api/receivables", ADMIN, outstanding_bills},
    {"GET", "/api/payables", ADMIN, outstanding_bills},

    // The ledger, expenses, job costing, backups, sync, reports and the verification site.
    {"GET", "/api/ledger", ADMIN, ledger_entries},
    {"GET", "/api/costing", ADMIN, job_costing},
    {"GET", "/api/expenses", ADMIN, list_expenses},
    {"POST", "/api/expenses", ADMIN, record_expense},
    {"GET", "/api/backup/detect", ADMIN, detect_backup_folders},
    {"POST", "/api/backup/run", ADMIN, run_backup},
    {"POST", "/api/backup/restore/check", ADMIN, backup_restore_check},
    {"POST", "/api/backup/restore", ADMIN, backup_restore},
    {"POST", "/api/sync", ADMIN, sync_online},
    {"POST", "/api/reports/export", ADMIN, management_report},
    {"POST", "/api/verification-site", ADMIN, export_verification_site},

    // GST returns.
    {"GET", "/api/gst/gstr3b", ADMIN, gstr3b_report},
    {"GET", "/api/gst/gstr1", ADMIN, gstr1_report},
    {"POST", "/api/gst/gstr1/export", ADMIN, export_gstr1},

    // The books. Every path under /api/accounting/ is administrators': one that holds no route
    // falls, past the gate, to the static files (GET) or to 404 once the body is checked (POST).
    {"GET", "/api/accounting/groups", ADMIN, account_groups},
    {"POST", "/api/accounting/groups", ADMIN, add_account_group},
    {"GET", "/api/accounting/ledgers", ADMIN, ledgers},
    {"POST", "/api/accounting/ledgers", ADMIN, store_ledger},
    {"GET", "/api/accounting/cost-centers", ADMIN, cost_centers},
    {"POST", "/api/accounting/cost-centers", ADMIN, store_cost_center},
    {"GET", "/api/accounting/vouchers", ADMIN, vouchers},
    {"POST", "/api/accounting/vouchers", ADMIN, add_voucher},
    {"GET", "/api/accounting/daybook", ADMIN, daybook},
    {"GET", "/api/accounting/ledger-statement", ADMIN, ledger_statement},
    {"GET", "/api/accounting/trial-balance", ADMIN, trial_balance},
    {"GET", "/api/accounting/pnl", ADMIN, profit_and_loss},
    {"GET", "/api/accounting/balance-sheet", ADMIN, balance_sheet},
    {"GET", "/api/accounting/cash-bank-books", ADMIN, cash_bank_books},
    {"GET", "/api/accounting/aging", ADMIN, aging},
    {"GET", "/api/accounting/gst-summary", ADMIN, gst_summary},
    {"GET", "/api/accounting/brs", ADMIN, bank_reconciliation},
    {"POST", "/api/accounting/brs/reconcile", ADMIN, reconcile_voucher},
    {"GET", "/api/accounting/import/tally-xml/progress", ADMIN, tally_import_status},
    {"POST", "/api/accounting/import/tally-xml", ADMIN, import_tally_xml},
    {"GET", "/api/accounting/export/tally-masters", ADMIN, export_tally_masters},
    {"GET", "/api/accounting/export/tally-vouchers", ADMIN, export_tally_vouchers},
    {"GET", "/api/accounting/export/csv", ADMIN, export_accounting_csv},
    {"POST", "/api/accounting/export/excel", ADMIN, export_accounting_excel},
    {"GET", "/api/accounting/*", ADMIN, nullptr},
    {"POST", "/api/accounting/*", ADMIN, no_endpoint},

    // Any other path. A POST asks for a session, and a signed-in caller finds no endpoint (the body
    // unread); a PUT or DELETE is administrators' alone. A GET that no row owns goes to the static
    // files without a session being looked up.
    {"POST", "*", SESSION, nullptr},
    {"PUT", "*", ADMIN, no_endpoint},
    {"DELETE", "*", ADMIN, no_endpoint},
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::span<const Route> route_table() {
    return ROUTES;
}

bool path_matches(std::string_view pattern, std::string_view path) {
    constexpr std::string_view ID = "{id}";
    while (!pattern.empty()) {
        if (pattern == "*") return true;
        if (pattern.starts_with(ID)) {
            std::size_t digits = 0;
            while (digits < path.size() && is_digit(path[digits])) ++digits;
            if (digits == 0) return false;
            pattern.remove_prefix(ID.size());
            path.remove_prefix(digits);
            continue;
        }
        if (path.empty() || path.front() != pattern.front()) return false;
        pattern.remove_prefix(1);
        path.remove_prefix(1);
    }
    return path.empty();
}

}  // namespace plovex
