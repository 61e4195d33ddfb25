// Expenses of moves, posted to the ledger with a payment voucher, and the job costing summary.
#include <cmath>
#include <cstdio>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/booking.hpp"
#include "database/chart_data.hpp"
#include "database/database.hpp"
#include "database/groups.hpp"

namespace plovex {
namespace {

// One decimal, half-to-even on the exact double, as the margin is shown.
double round1(double value) {
    // 512 bytes hold the %.1f text of any finite double, whose widest form has about 310 digits
    // before the point.
    char text[512];
    std::snprintf(text, sizeof text, "%.1f", value);
    // Reading the printed text back returns the value as shown: 0.15 is stored just under itself,
    // so it prints and returns as 0.1.
    return std::strtod(text, nullptr);
}

// Income tax does not allow as an expense a cash payment above ₹10,000 in a day to one payee.
constexpr long long CASH_EXPENSE_LIMIT_PAISE = 10000LL * 100;
// The ceiling that record_expense names in its error, in paise; an amount must be strictly below
// it.
constexpr long long MAX_EXPENSE_PAISE = 1000LL * 10000000LL * 100LL;

// Gives the fallback when the key is null or only blanks; any other value comes back unchanged,
// untrimmed and of whatever type it has, so callers convert and trim it themselves.
Record text_or(const Record& data, const char* key, const char* fallback) {
    const Record& value = member(data, key);
    if (value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty())) return fallback;
    return value;
}

// Refuses a paying ledger that is no active cash or bank ledger; answers whether it is cash.
bool check_paid_from(Connection& c, const GroupParents& parents, const std::string& name) {
    auto ledger = c.query_one("SELECT group_name, is_active FROM chart_of_accounts WHERE name = ?", {name});
    if (!ledger)
        throw ValidationError("Paid-from ledger '" + name + "' does not exist in the chart of accounts");
    if (!is_filled((*ledger)["is_active"]))
        throw ValidationError("Paid-from ledger '" + name + "' is inactive");
    // The ledger's group is walked upward through its parents, so a ledger in a subgroup of a cash
    // or bank group also passes.
    std::string group = plain_text((*ledger)["group_name"]);
    if (!is_cash_or_bank_group(parents, group))
        throw ValidationError(
            "'" + name + "' is not a cash or bank ledger: an expense is paid from Cash or a bank account");
    // A bank ledger passes the check but answers false, which spares it the daily cash limit in
    // record_expense.
    return is_cash_group(parents, group);
}

void check_expense_ledger(Connection& c, const std::string& name) {
    auto ledger = c.query_one("SELECT category, is_active FROM chart_of_accounts WHERE name = ?", {name});
    if (!ledger)
        throw ValidationError("Expense ledger '" + name + "' does not exist in the chart of accounts");
    if (!is_filled((*ledger)["is_active"]))
        throw ValidationError("Expense ledger '" + name + "' is inactive");
    // The category must equal the text Expense exactly; any other category, or a null one, is
    // refused.
    if ((*ledger)["category"] != "Expense")
        throw ValidationError("'" + name +
                              "' is not an expense ledger: choose a ledger of the Expense category");
}

// Cash paid on the day to the payee through the Expenses screen, this expense included. Without a
// payee, the expense alone is counted.
long long cash_paid_on(Connection& c, const GroupParents& parents, const std::string& date,
                       const std::string& payee, long long this_payment) {
    if (payee.empty()) return this_payment;
    long long total = 0;
    // Called after record_expense has inserted the new row on the same connection, so that row is
    // among the results and this_payment is not added again. The stored payee is trimmed and both
    // sides lowercased, so ' abc ' and 'ABC' count together.
    auto rows = c.query(
        "SELECT e.amount, l.group_name FROM expenses e JOIN chart_of_accounts l ON l.name = e.paid_from "
        "WHERE e.date = ? AND lower(trim(e.payee)) = lower(?)",
        {date, payee});
    // Only payments from ledgers under a cash group count; bank payments to the same payee are
    // left out, and an expense whose paying ledger is no longer in the chart drops out of the
    // join.
    for (const auto& row : rows)
        if (is_cash_group(parents, plain_text(row["group_name"])))
            total += to_paise(row["amount"].get<double>());
    return total;
}

std::string cash_limit_warning(const std::string& date, const std::string& payee, long long paise) {
    std::string who = payee.empty() ? "This cash payment" : "Cash paid to " + payee + " on " + date;
    return who + " comes to ₹" + grouped_money(from_paise(paise)) +
           ", above the ₹10,000 a day that income tax allows as an expense paid in cash; pay by bank "
           "transfer or cheque instead";
}

}  // namespace

Record Database::record_expense(const Record& data, const std::string& username) {
    TimePoint now = now_utc();
    std::string created_at = utc_timestamp_text(now);
    const Record& date_value = member(data, "date");
    // A missing or empty date takes the local calendar date of the same instant that stamps
    // created_at.
    std::string date = is_filled(date_value) ? plain_text(date_value) : local_date_text(now);
    // The default applies only when the key is absent: a key holding null keeps null, which is
    // stored and appears as None in the narration.
    Record category =
        data.is_object() && data.contains("category") ? data["category"] : Record("Transport / Fuel");
    const Record& amount_value = member(data, "amount");
    // Rounded to paise before any check; a null amount becomes 0 and is refused below.
    double amount = round2(amount_value.is_null() ? 0.0 : to_float(amount_value));
    const Record& number_value = member(data, "doc_number");
    std::string doc_number = number_value.is_null() ? "" : trim(plain_text(number_value));
    Record description = data.is_object() && data.contains("description") ? data["description"] : Record("");
    // Checked before run, so a bad amount writes nothing; NaN and infinity fail isfinite.
    if (!std::isfinite(amount) || amount <= 0)
        throw ValidationError("Expense amount must be greater than zero");
    // An amount of exactly ₹1,000 crore is refused; one paisa less passes.
    if (to_paise(amount) >= MAX_EXPENSE_PAISE)
        throw ValidationError("Expense amount must be below ₹1,000 crore");
    // Blank names fall back to Cash and Direct Move Expenses; the canonical forms are what get
    // checked, stored, booked and returned.
    std::string paid_from = canonical_ledger_name(text_or(data, "paid_from", "Cash"));
    std::string expense_ledger =
        canonical_ledger_name(text_or(data, "expense_ledger", "Direct Move Expenses"));
    // A blank payee becomes "", stored as null and counted alone in cash_paid_on.
    std::string payee = trim(plain_text(text_or(data, "payee", "")));

    std::string category_text = category.is_null() ? "None" : plain_text(category);
    std::string narration = "Expense: " + category_text + " (" + plain_text(description) + ")";
    Record linked = doc_number.empty() ? Record() : Record(doc_number);
    Record warnings = Record::array();
    std::int64_t id = run([&](Connection& c) {
        // The group tree is loaded once and shared by the paid-from check and the cash total.
        GroupParents parents = load_group_parents(c);
        // Both ledger checks run before the insert, so a refused ledger leaves no expense row.
        bool cash = check_paid_from(c, parents, paid_from);
        check_expense_ledger(c, expense_ledger);
        c.execute(
            "INSERT INTO expenses (date, category, amount, doc_number, description, created_by, created_at, "
            "paid_from, expense_ledger, payee) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {date, category, amount, linked, description, username, created_at, paid_from, expense_ledger,
             payee.empty() ? Record() : Record(payee)});
        // The new row's id makes the voucher number and transaction id unique to this expense,
        // e.g. id 42 gives VCH-PAY-EXP-42 and TX-EXP-42.
        std::int64_t expense_id = c.last_insert_id();
        Booking booking;
        booking.voucher_type = "PAYMENT";
        booking.voucher_number = "VCH-PAY-EXP-" + std::to_string(expense_id);
        booking.date = date;
        booking.reference_no = doc_number;
        booking.narration = narration;
        booking.created_by = username;
        booking.timestamp = created_at;
        booking.tx_id = "TX-EXP-" + std::to_string(expense_id);
        booking.ledger_doc_number = doc_number;
        booking.ledger_description = narration;
        // Two lines of the same paise, each carrying the description: the expense ledger with the
        // flag true, the paying ledger with it false.
        booking.lines = {
            BookingLine{expense_ledger, true, to_paise(amount), Record(), description, std::nullopt},
            BookingLine{paid_from, false, to_paise(amount), Record(), description, std::nullopt}};
        book(*this, c, booking);
        // Checked after book with the new row already stored, so it is counted; a total equal to
        // the limit does not warn. Example: ₹6,000 paid earlier that day plus ₹5,000 now gives
        // 11,00,000 paise, above 10,00,000, so a warning is added but the expense stays recorded.
        if (cash) {
            long long day_total = cash_paid_on(c, parents, date, payee, to_paise(amount));
            if (day_total > CASH_EXPENSE_LIMIT_PAISE)
                warnings.push_back(cash_limit_warning(date, payee, day_total));
        }
        return expense_id;
    });
    // Reached only after run returns, so a refused expense leaves no activity entry.
    log_activity(username, "admin", "record_expense",
                 "Recorded expense ₹" + fixed2(amount) + " (" + category_text + ") linked to " +
                     (doc_number.empty() ? "General" : doc_number) + ", paid from " + paid_from);
    return Record{{"id", id},
                  {"amount", amount},
                  {"category", category},
                  {"doc_number", linked},
                  {"paid_from", paid_from},
                  {"expense_ledger", expense_ledger},
                  {"payee", payee.empty() ? Record() : Record(payee)},
                  {"warnings", warnings}};
}

namespace {

ListFilter expense_filter(const std::string& doc_number, const std::string& search) {
    // WHERE 1 = 1 lets each optional filter append with AND whether or not another came first.
    ListFilter filter{"SELECT * FROM expenses WHERE 1 = 1", {}};
    if (!doc_number.empty()) {
        filter.select += " AND doc_number = ?";
        filter.params.push_back(doc_number);
    }
    if (!search.empty()) {
        filter.select += " AND (description LIKE ? OR category LIKE ? OR payee LIKE ? OR doc_number LIKE ?)";
        // One substring pattern fills all four placeholders in their order; a row whose column is
        // null does not match LIKE on that column.
        std::string pattern = "%" + search + "%";
        filter.params.insert(filter.params.end(), {pattern, pattern, pattern, pattern});
    }
    return filter;
}

}  // namespace

std::vector<Record> Database::get_expenses(const std::string& doc_number) {
    ListFilter filter = expense_filter(doc_number, "");
    return run(
        [&](Connection& c) { return query_page(c, filter.select, filter.params, "id DESC", Page{}).rows; });
}

PagedText Database::get_expenses_text(const std::string& doc_number, const Page& page,
                                      const std::string& search) {
    ListFilter filter = expense_filter(doc_number, search);
    return run(
        [&](Connection& c) { return query_page_text(c, filter.select, filter.params, "id DESC", page); });
}

Record Database::get_job_costing_summary() {
    return run([](Connection& c) {
        // Billed is the sum of subtotals of issued invoices, the taxable value before GST; moves
        // is the number of those invoices.
        auto invoices = c.query_one(
            "SELECT COALESCE(SUM(subtotal), 0.0) AS billed, COUNT(*) AS moves FROM documents "
            "WHERE doc_type = 'INVOICE' AND status = 'ISSUED'");
        // Every expense counts, linked to a document or not; COALESCE turns an empty table into
        // 0.0 so get<double> has a number to read.
        Record spent = c.scalar("SELECT COALESCE(SUM(amount), 0.0) FROM expenses");
        double billed = (*invoices)["billed"].get<double>();
        double expenses = spent.get<double>();
        // Example: ₹50,000 billed and ₹20,000 spent give a profit of 30,000 and a margin of 60.0.
        // With nothing billed the margin is 0.0, which avoids dividing by zero, while the profit
        // can still be negative.
        double profit = billed - expenses;
        return Record{{"gross_billed", billed},
                      {"direct_expenses", expenses},
                      {"booked_profit", profit},
                      {"margin_pct", billed > 0 ? round1(profit / billed * 100) : 0.0},
                      {"total_moves", (*invoices)["moves"]}};
    });
}

}  // namespace plovex
