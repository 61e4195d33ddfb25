// What each customer owes at the end of a day, bill by bill, and the lines of Accounts Receivable
// that are no bill, so that the whole agrees with the ledger to the paisa.
#include <map>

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

// Invoices standing at the end of the day (issued by then and not cancelled by then), with what
// was allocated to them and credited against them by then. ?1 is the day, ?2 the next day's
// first moment as a stored timestamp.
constexpr const char* BILLS_SQL = R"(
WITH paid AS MATERIALIZED (
    SELECT doc_id, SUM(amount_paise) AS paise FROM receipt_allocations WHERE date <= ?1 GROUP BY doc_id),
credited AS MATERIALIZED (
    SELECT against_doc_id AS doc_id, SUM(CAST(ROUND(total_amount * 100) AS INTEGER)) AS paise FROM documents
    WHERE against_doc_id IS NOT NULL AND doc_type = 'CREDIT_NOTE' AND issued_at < ?2
      AND (status = 'ISSUED' OR (status = 'CANCELLED' AND cancelled_at >= ?2))
    GROUP BY against_doc_id),
standing AS MATERIALIZED (
    SELECT d.id, d.doc_number, d.customer_name, d.issued_at, d.due_date,
           CAST(ROUND(d.total_amount * 100) AS INTEGER) AS total_paise,
           COALESCE(p.paise, 0) AS paid_paise, COALESCE(c.paise, 0) AS credited_paise
    FROM documents d LEFT JOIN paid p ON p.doc_id = d.id LEFT JOIN credited c ON c.doc_id = d.id
    WHERE d.doc_type = 'INVOICE' AND d.issued_at < ?2
      AND (d.status = 'ISSUED' OR (d.status = 'CANCELLED' AND d.cancelled_at >= ?2)))
SELECT * FROM standing WHERE total_paise - paid_paise - credited_paise <> 0
ORDER BY customer_name, issued_at, id)";

// Receipts of the day or before with what of them was not yet allocated at the end of the day.
constexpr const char* ADVANCES_SQL = R"(
SELECT r.id, r.receipt_number, r.customer_name, r.date,
       r.amount_paise + r.tds_paise - COALESCE(a.paise, 0) AS unallocated
FROM receipts r LEFT JOIN (SELECT receipt_id, SUM(amount_paise) AS paise FROM receipt_allocations
                           WHERE date <= ?1 GROUP BY receipt_id) a ON a.receipt_id = r.id
WHERE r.date <= ?1 AND r.amount_paise + r.tds_paise - COALESCE(a.paise, 0) > 0 ORDER BY r.date, r.id)";

// Postings on Accounts Receivable that no invoice, credit note or receipt of this system made:
// hand-made vouchers and imports, by voucher. Only the latest are listed in full.
constexpr const char* ON_ACCOUNT_SQL = R"(
SELECT v.id, SUM(CASE WHEN l.type = 'DR' THEN 1 ELSE -1 END * CAST(ROUND(l.amount * 100) AS INTEGER)) AS paise
FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id
WHERE l.ledger_name = ?2 AND v.date <= ?1
  AND v.voucher_number NOT LIKE 'VCH-SAL-%' AND v.voucher_number NOT LIKE 'VCH-REV-%'
  AND v.voucher_number NOT LIKE 'VCH-CN-%' AND v.voucher_number NOT LIKE 'VCH-CNX-%'
  AND v.voucher_number NOT LIKE 'VCH-RCT-%'
GROUP BY v.id ORDER BY v.date, v.id)";

const char* bucket_of(long days_overdue) {
    if (days_overdue <= 30) return "b0_30";
    if (days_overdue <= 60) return "b31_60";
    if (days_overdue <= 90) return "b61_90";
    return "b90_plus";
}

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
            party.buckets[bucket_of(overdue)] += balance;
            party.bill_rows.push_back(Record{{"doc_id", bill["id"]},
                                             {"doc_number", bill["doc_number"]},
                                             {"date", issued},
                                             {"due_date", due},
                                             {"total", from_paise(bill["total_paise"])},
                                             {"paid", from_paise(bill["paid_paise"])},
                                             {"credited", from_paise(bill["credited_paise"])},
                                             {"balance_due", from_paise(balance)},
                                             {"days_overdue", overdue > 0 ? overdue : 0},
                                             {"bucket", bucket_of(overdue)}});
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
        std::vector<std::pair<std::int64_t, long long>> on_account_vouchers;
        for (auto& line : c.query(ON_ACCOUNT_SQL, {day, RECEIVABLE_LEDGER})) {
            long long paise = line["paise"];
            if (paise == 0) continue;
            on_account_total += paise;
            on_account_vouchers.emplace_back(line["id"].get<std::int64_t>(), paise);
        }
        std::size_t first_listed = on_account_vouchers.size() > on_account_listed
                                       ? on_account_vouchers.size() - on_account_listed
                                       : 0;
        Record listed_ids = Record::array();
        std::map<std::int64_t, long long> listed_paise;
        for (std::size_t i = first_listed; i < on_account_vouchers.size(); ++i) {
            listed_ids.push_back(on_account_vouchers[i].first);
            listed_paise[on_account_vouchers[i].first] = on_account_vouchers[i].second;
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
        Record ledger_balance = c.scalar(
            "SELECT COALESCE(SUM(CASE WHEN l.type = 'DR' THEN 1 ELSE -1 END * CAST(ROUND(l.amount * 100) AS "
            "INTEGER)), 0) FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id "
            "WHERE l.ledger_name = ? AND v.date <= ?",
            {RECEIVABLE_LEDGER, day});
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
            {"ledger_balance", from_paise(opening + ledger_balance.get<long long>())}};
    });
}

}  // namespace plovex
