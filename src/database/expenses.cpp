// Expenses of moves, posted to the ledger with a payment voucher, and the job costing summary.
#include <cmath>
#include <cstdio>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"

namespace plovex {
namespace {

// One decimal, half-to-even on the exact double, as the margin is shown.
double round1(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::strtod(text, nullptr);
}

}  // namespace

Record Database::record_expense(const Record& data, const std::string& username) {
    std::string created_at = utc_timestamp_text();
    const Record& date_value = member(data, "date");
    std::string date = truthy(date_value) ? plain_text(date_value) : created_at.substr(0, 10);
    Record category =
        data.is_object() && data.contains("category") ? data["category"] : Record("Transport / Fuel");
    const Record& amount_value = member(data, "amount");
    double amount = round2(amount_value.is_null() ? 0.0 : to_float(amount_value));
    const Record& number_value = member(data, "doc_number");
    std::string doc_number = number_value.is_null() ? "" : trim(plain_text(number_value));
    Record description = data.is_object() && data.contains("description") ? data["description"] : Record("");
    if (!std::isfinite(amount) || amount <= 0)
        throw ValidationError("Expense amount must be greater than zero");

    std::string category_text = category.is_null() ? "None" : plain_text(category);
    std::string narration = "Expense: " + category_text + " (" + plain_text(description) + ")";
    Record linked = doc_number.empty() ? Record() : Record(doc_number);
    std::int64_t id = run([&](Connection& c) {
        c.execute(
            "INSERT INTO expenses (date, category, amount, doc_number, description, created_by, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {date, category, amount, linked, description, username, created_at});
        std::int64_t expense_id = c.last_insert_id();
        _append_ledger_tx(c, "TX-EXP-" + std::to_string(expense_id), created_at,
                          {Record{{"account", "Direct Move Expenses"}, {"debit", amount}, {"credit", 0.0}},
                           Record{{"account", "Bank/Cash"}, {"debit", 0.0}, {"credit", amount}}},
                          doc_number, narration);
        std::string voucher_number = "VCH-PAY-EXP-" + std::to_string(expense_id);
        if (!c.query_one("SELECT id FROM vouchers WHERE voucher_number = ?", {voucher_number})) {
            c.execute(
                "INSERT INTO vouchers (voucher_type, voucher_number, date, reference_no, narration, "
                "total_amount, "
                "cost_center_code, created_by, created_at) VALUES ('PAYMENT', ?, ?, ?, ?, ?, NULL, ?, ?)",
                {voucher_number, date, doc_number, narration, amount, username, created_at});
            std::int64_t voucher_id = c.last_insert_id();
            for (const auto& [ledger, side] :
                 {std::pair{"Direct Move Expenses", "DR"}, std::pair{"Bank/Cash", "CR"}})
                c.execute(
                    "INSERT INTO voucher_lines (voucher_id, ledger_name, type, amount, cost_center_code, "
                    "particulars) "
                    "VALUES (?, ?, ?, ?, NULL, ?)",
                    {voucher_id, ledger, side, amount, description});
        }
        return expense_id;
    });
    log_activity(username, "admin", "record_expense",
                 "Recorded expense ₹" + fixed2(amount) + " (" + category_text + ") linked to " +
                     (doc_number.empty() ? "General" : doc_number));
    return Record{{"id", id}, {"amount", amount}, {"category", category}, {"doc_number", linked}};
}

std::vector<Record> Database::get_expenses(const std::string& doc_number) {
    return run([&](Connection& c) {
        if (doc_number.empty()) return c.query("SELECT * FROM expenses ORDER BY id DESC");
        return c.query("SELECT * FROM expenses WHERE doc_number = ? ORDER BY id DESC", {doc_number});
    });
}

Record Database::get_job_costing_summary() {
    return run([](Connection& c) {
        auto invoices = c.query_one(
            "SELECT COALESCE(SUM(subtotal), 0.0) AS billed, COUNT(*) AS moves FROM documents "
            "WHERE doc_type = 'INVOICE' AND status = 'ISSUED'");
        Record spent = c.scalar("SELECT COALESCE(SUM(amount), 0.0) FROM expenses");
        double billed = (*invoices)["billed"].get<double>();
        double expenses = spent.get<double>();
        double profit = billed - expenses;
        return Record{{"gross_billed", billed},
                      {"direct_expenses", expenses},
                      {"booked_profit", profit},
                      {"margin_pct", billed > 0 ? round1(profit / billed * 100) : 0.0},
                      {"total_moves", (*invoices)["moves"]}};
    });
}

}  // namespace plovex
