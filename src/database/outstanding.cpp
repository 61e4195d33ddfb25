// What each customer owes at the end of a day, bill by bill, and the lines of Accounts Receivable
// that are no bill, so that the whole agrees with the ledger to the paisa.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"
#include "database/receivables.hpp"

namespace plovex {
namespace {

constexpr const char* RECEIVABLE_LEDGER = "Accounts Receivable";

// Invoices standing at the end of the day (issued by then and not cancelled by then) with what
// was allocated to them and credited against them by then, those with a balance only. The
// invoices are read from their narrow index and the allocations from theirs, never the wide rows.
// ?1 is the day, ?2 the next day's first moment as a stored timestamp.
constexpr const char* BILLS_SQL = R"(
SELECT * FROM (
    SELECT d.id, d.doc_number, d.customer_name, d.issued_at, d.due_date,
           CAST(ROUND(d.total_amount * 100) AS INTEGER) AS total_paise,
           COALESCE((SELECT SUM(a.amount_paise) FROM receipt_allocations a
                     WHERE a.doc_id = d.id AND a.date <= ?1), 0) AS paid_paise,
           COALESCE((SELECT SUM(CAST(ROUND(n.total_amount * 100) AS INTEGER)) FROM documents n
                     WHERE n.against_doc_id = d.id AND n.doc_type = 'CREDIT_NOTE' AND n.issued_at < ?2
                       AND (n.status = 'ISSUED' OR (n.status = 'CANCELLED' AND n.cancelled_at >= ?2))), 0)
               AS credited_paise
    FROM documents d INDEXED BY idx_documents_balances
    WHERE d.doc_type = 'INVOICE' AND d.issued_at < ?2
      AND (d.status = 'ISSUED' OR (d.status = 'CANCELLED' AND d.cancelled_at >= ?2)))
WHERE total_paise - paid_paise - credited_paise <> 0
ORDER BY customer_name, issued_at, id)";

// Receipts of the day or before with what of them was not yet allocated at the end of the day.
constexpr const char* ADVANCES_SQL = R"(
SELECT r.id, r.receipt_number, r.customer_name, r.date,
       r.amount_paise + r.tds_paise - COALESCE(a.paise, 0) AS unallocated
FROM receipts r LEFT JOIN (SELECT receipt_id, SUM(amount_paise) AS paise FROM receipt_allocations
                           WHERE date <= ?1 GROUP BY receipt_id) a ON a.receipt_id = r.id
WHERE r.date <= ?1 AND r.amount_paise + r.tds_paise - COALESCE(a.paise, 0) > 0 ORDER BY r.date, r.id)";

// Every voucher's postings on Accounts Receivable by the day, each marked when an invoice, a
// credit note or a receipt of this system made it. The others (hand-made vouchers, imports) are
// the on-account lines. One pass gives the ledger's balance and those lines.
constexpr const char* RECEIVABLE_POSTINGS_SQL = R"(
SELECT l.voucher_id, v.date,
       v.voucher_number LIKE 'VCH-SAL-%' OR v.voucher_number LIKE 'VCH-REV-%'
           OR v.voucher_number LIKE 'VCH-CN-%' OR v.voucher_number LIKE 'VCH-CNX-%'
           OR v.voucher_number LIKE 'VCH-RCT-%' AS made_here,
       SUM(CASE WHEN l.type = 'DR' THEN 1 ELSE -1 END * CAST(ROUND(l.amount * 100) AS INTEGER)) AS paise
FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id
WHERE l.ledger_name = ?2 AND v.date <= ?1
GROUP BY l.voucher_id)";

constexpr const char* BUCKETS[] = {"b0_30", "b31_60", "b61_90", "b90_plus"};

struct PartyTotals {
    std::map<std::string, long long> buckets;
    long long bills = 0;
    long long advances = 0;
    Record bill_rows = Record::array();
    Record advance_rows = Record::array();
};

Record money_of(const std::map<std::string, long long>& buckets) {
    Record figures = Record::object();
    for (const char* bucket : BUCKETS) {
        auto found = buckets.find(bucket);
        figures[bucket] = from_paise(found == buckets.end() ? 0 : found->second);
    }
    return figures;
}

}  // namespace

const char* age_bucket(long days_overdue) {
    if (days_overdue <= 30) return "b0_30";
    if (days_overdue <= 60) return "b31_60";
    if (days_overdue <= 90) return "b61_90";
    return "b90_plus";
}

Record receivables_as_of(Database& db, const std::string& as_of, std::size_t on_account_listed) {
    std::string day = trim(as_of).empty() ? local_date_text(now_utc()) : trim(as_of);
    auto day_no = day_number(day);
    if (day.size() != 10 || !day_no)
        throw ValidationError("as_of must be a calendar date written YYYY-MM-DD (for example 2026-12-16)");
    std::string next = *local_day_start(day, 1);

    return db.run([&](Connection& c) {
        int default_days = default_credit_days(c);
        std::map<std::string, PartyTotals> parties;  // by the name as first seen, case kept
        std::map<std::string, std::string> display_name;
        auto party_of = [&](const std::string& name) -> PartyTotals& {
            std::string key = unicode_lower(trim(name));
            display_name.emplace(key, trim(name));
            return parties[key];
        };
        LocalDates local_dates;
        for (auto& bill : c.query(BILLS_SQL, {day, next})) {
            long long balance = bill["total_paise"].get<long long>() - bill["paid_paise"].get<long long>() -
                                bill["credited_paise"].get<long long>();
            if (balance == 0) continue;
            std::string issued = local_dates.of(plain_text(bill["issued_at"]));
            std::string due = bill["due_date"].is_string()
                                  ? bill["due_date"].get<std::string>()
                                  : date_plus_days(issued, default_days).value_or(issued);
            long overdue = *day_no - day_number(due).value_or(*day_no);
            PartyTotals& party = party_of(plain_text(bill["customer_name"]));
            party.bills += balance;
            party.buckets[age_bucket(overdue)] += balance;
            party.bill_rows.push_back(Record{{"doc_id", bill["id"]},
                                             {"doc_number", bill["doc_number"]},
                                             {"date", issued},
                                             {"due_date", due},
                                             {"total", from_paise(bill["total_paise"])},
                                             {"paid", from_paise(bill["paid_paise"])},
                                             {"credited", from_paise(bill["credited_paise"])},
                                             {"balance_due", from_paise(balance)},
                                             {"days_overdue", overdue > 0 ? overdue : 0},
                                             {"bucket", age_bucket(overdue)}});
        }
        for (auto& receipt : c.query(ADVANCES_SQL, {day})) {
            long long unallocated = receipt["unallocated"];
            if (unallocated <= 0) continue;
            PartyTotals& party = party_of(plain_text(receipt["customer_name"]));
            party.advances += unallocated;
            party.advance_rows.push_back(Record{{"receipt_id", receipt["id"]},
                                                {"receipt_number", receipt["receipt_number"]},
                                                {"date", receipt["date"]},
                                                {"unallocated", from_paise(unallocated)}});
        }

        Record party_rows = Record::array();
        std::map<std::string, long long> grand_buckets;
        long long grand_bills = 0, grand_advances = 0;
        for (auto& [key, party] : parties) {
            for (const auto& [bucket, paise] : party.buckets) grand_buckets[bucket] += paise;
            grand_bills += party.bills;
            grand_advances += party.advances;
            Record row{{"party", display_name[key]},
                       {"bills", std::move(party.bill_rows)},
                       {"advances", std::move(party.advance_rows)},
                       {"bills_total", from_paise(party.bills)},
                       {"advances_total", from_paise(party.advances)},
                       {"balance", from_paise(party.bills - party.advances)}};
            row.update(money_of(party.buckets));
            party_rows.push_back(std::move(row));
        }

        // The ledger's balance at the end of the day: its opening balance and every posting by then.
        auto ledger =
            c.query_one("SELECT opening_balance, opening_balance_type FROM chart_of_accounts WHERE name = ?",
                        {RECEIVABLE_LEDGER});
        long long opening = 0;
        if (ledger) {
            opening = to_paise(to_number((*ledger)["opening_balance"]).value_or(0));
            if (plain_text((*ledger)["opening_balance_type"]) == "Cr") opening = -opening;
        }
        Record on_account = Record::array();
        long long on_account_total = opening;
        if (opening != 0)
            on_account.push_back(Record{{"date", nullptr},
                                        {"voucher_number", nullptr},
                                        {"voucher_type", "OPENING"},
                                        {"narration", "Opening balance"},
                                        {"amount", from_paise(opening)}});
        struct OnAccount {
            std::string date;
            std::int64_t voucher_id;
            long long paise;
        };
        std::vector<OnAccount> on_account_vouchers;
        long long postings = 0;
        c.for_each_row(RECEIVABLE_POSTINGS_SQL, {day, RECEIVABLE_LEDGER}, [&](SQLite::Statement& row) {
            long long paise = row.getColumn(3).getInt64();
            postings += paise;
            if (row.getColumn(2).getInt() != 0 || paise == 0) return;
            on_account_total += paise;
            on_account_vouchers.push_back({row.getColumn(1).getString(), row.getColumn(0).getInt64(), paise});
        });
        std::sort(on_account_vouchers.begin(), on_account_vouchers.end(),
                  [](const OnAccount& a, const OnAccount& b) {
                      return std::tie(a.date, a.voucher_id) < std::tie(b.date, b.voucher_id);
                  });
        std::size_t first_listed = on_account_vouchers.size() > on_account_listed
                                       ? on_account_vouchers.size() - on_account_listed
                                       : 0;
        Record listed_ids = Record::array();
        std::map<std::int64_t, long long> listed_paise;
        for (std::size_t i = first_listed; i < on_account_vouchers.size(); ++i) {
            listed_ids.push_back(on_account_vouchers[i].voucher_id);
            listed_paise[on_account_vouchers[i].voucher_id] = on_account_vouchers[i].paise;
        }
        for (auto& voucher : c.query("SELECT id, date, voucher_number, voucher_type, narration FROM vouchers "
                                     "WHERE id IN (SELECT value FROM json_each(?)) ORDER BY date, id",
                                     {to_json_text(listed_ids)}))
            on_account.push_back(
                Record{{"date", voucher["date"]},
                       {"voucher_number", voucher["voucher_number"]},
                       {"voucher_type", voucher["voucher_type"]},
                       {"narration", voucher["narration"]},
                       {"amount", from_paise(listed_paise[voucher["id"].get<std::int64_t>()])}});
        Record totals{{"bills", from_paise(grand_bills)},
                      {"advances", from_paise(grand_advances)},
                      {"on_account", from_paise(on_account_total)},
                      {"total", from_paise(grand_bills - grand_advances + on_account_total)}};
        totals.update(money_of(grand_buckets));
        return Record{
            {"as_of", day},
            {"ledger", RECEIVABLE_LEDGER},
            {"parties", std::move(party_rows)},
            {"on_account", std::move(on_account)},
            // Vouchers on account in all; the list holds the opening balance and the latest of them.
            {"on_account_vouchers", static_cast<std::int64_t>(on_account_vouchers.size())},
            {"totals", std::move(totals)},
            {"ledger_balance", from_paise(opening + postings)}};
    });
}

}  // namespace plovex
