// What each customer owes at the end of a day, bill by bill, and the lines of Accounts Receivable
// that are no bill, so that the whole agrees with the ledger to the paisa.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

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

// Every read below walks an index or table once, in its own order, and the joins are made here in
// memory: on ten years of books that is several times quicker than SQLite's lookups per row.
// ?1 is the day, ?2 the next day's first moment as a stored timestamp.

// Invoices standing at the end of the day: issued by then and not cancelled by then, read from
// their narrow index.
constexpr const char* STANDING_INVOICES_SQL = R"(
SELECT id, doc_number, customer_name, issued_at, due_date, total_amount
FROM documents INDEXED BY idx_documents_balances
WHERE doc_type = 'INVOICE' AND issued_at < ?2 AND (status = 'ISSUED' OR (status = 'CANCELLED' AND cancelled_at >= ?2)))";
// What was allocated by the day to each invoice, and of each receipt, from their covering indexes:
// the allocations made by then less those released by then.
constexpr const char* ALLOCATED_BY_INVOICE_SQL = R"(
SELECT doc_id, SUM(amount_paise) FROM receipt_allocations WHERE date <= ?1 GROUP BY doc_id
UNION ALL
SELECT doc_id, -SUM(amount_paise) FROM receipt_allocation_releases WHERE date <= ?1 GROUP BY doc_id)";
constexpr const char* ALLOCATED_BY_RECEIPT_SQL = R"(
SELECT receipt_id, SUM(amount_paise) FROM receipt_allocations WHERE date <= ?1 GROUP BY receipt_id
UNION ALL
SELECT receipt_id, -SUM(amount_paise) FROM receipt_allocation_releases WHERE date <= ?1 GROUP BY receipt_id)";
// Credit notes standing at the end of the day, by the invoice they credit.
constexpr const char* CREDITED_BY_INVOICE_SQL = R"(
SELECT against_doc_id, total_amount FROM documents
WHERE against_doc_id IS NOT NULL AND doc_type = 'CREDIT_NOTE' AND issued_at < ?2
  AND (status = 'ISSUED' OR (status = 'CANCELLED' AND cancelled_at >= ?2)))";
// Receipts standing at the end of the day: received by then and not cancelled by then.
constexpr const char* RECEIPTS_SQL =
    "SELECT id, receipt_number, customer_name, date, amount_paise + tds_paise FROM receipts WHERE date <= ?1 "
    "AND (cancelled_on IS NULL OR cancelled_on > ?1)";

// The ledger's lines in voucher order, from the ledger's covering index; and every voucher's date
// and number in the same order. Walked side by side (a merge on the voucher id) they give the
// ledger's balance at the day and the postings that no bill or receipt of this system made.
constexpr const char* LEDGER_LINES_SQL =
    "SELECT voucher_id, type, amount FROM voucher_lines INDEXED BY idx_voucher_lines_ledger WHERE "
    "ledger_name = ?";
constexpr const char* VOUCHERS_IN_ID_ORDER_SQL = "SELECT id, date, voucher_number FROM vouchers ORDER BY id";

// Numbers of the vouchers that invoices, credit notes and receipts post, and their reversals.
constexpr std::string_view MADE_HERE_PREFIXES[] = {"VCH-SAL-", "VCH-REV-", "VCH-CN-",
                                                   "VCH-CNX-", "VCH-RCT-", "VCH-RCX-"};

bool made_here(std::string_view voucher_number) {
    return std::any_of(std::begin(MADE_HERE_PREFIXES), std::end(MADE_HERE_PREFIXES),
                       [&](std::string_view prefix) { return voucher_number.starts_with(prefix); });
}

using PaiseById = std::unordered_map<std::int64_t, long long>;

PaiseById paise_by_id(Connection& c, const char* sql, const Params& params) {
    PaiseById sums;
    Connection::Cursor rows(c, sql, params);
    while (rows.next()) sums[rows.integer(0)] += rows.integer(1);
    return sums;
}

long long found_or_zero(const PaiseById& sums, std::int64_t id) {
    auto found = sums.find(id);
    return found == sums.end() ? 0 : found->second;
}

struct OpenBill {
    std::int64_t id;
    std::string doc_number, customer_name, issued_at;
    std::optional<std::string> due_date;
    long long total, paid, credited;
};

// Invoices with a balance at the end of the day, by customer, then date of issue.
std::vector<OpenBill> open_bills(Connection& c, const std::string& day, const std::string& next) {
    PaiseById paid = paise_by_id(c, ALLOCATED_BY_INVOICE_SQL, {day});
    PaiseById credited;
    for (Connection::Cursor notes(c, CREDITED_BY_INVOICE_SQL, {day, next}); notes.next();)
        credited[notes.integer(0)] += to_paise(notes.real(1));
    std::vector<OpenBill> bills;
    for (Connection::Cursor invoices(c, STANDING_INVOICES_SQL, {day, next}); invoices.next();) {
        std::int64_t id = invoices.integer(0);
        long long total = to_paise(invoices.real(5));
        long long paid_paise = found_or_zero(paid, id), credited_paise = found_or_zero(credited, id);
        if (total - paid_paise - credited_paise == 0) continue;
        std::optional<std::string> due;
        if (!invoices.text(4).empty()) due = std::string(invoices.text(4));
        bills.push_back({id, std::string(invoices.text(1)), std::string(invoices.text(2)),
                         std::string(invoices.text(3)), std::move(due), total, paid_paise, credited_paise});
    }
    std::sort(bills.begin(), bills.end(), [](const OpenBill& a, const OpenBill& b) {
        return std::tie(a.customer_name, a.issued_at, a.id) < std::tie(b.customer_name, b.issued_at, b.id);
    });
    return bills;
}

struct Advance {
    std::int64_t id;
    std::string receipt_number, customer_name, date;
    long long unallocated;
};

// Receipts of the day or before with what of them was not yet allocated at the end of the day.
std::vector<Advance> advances_at(Connection& c, const std::string& day) {
    PaiseById allocated = paise_by_id(c, ALLOCATED_BY_RECEIPT_SQL, {day});
    std::vector<Advance> advances;
    for (Connection::Cursor receipts(c, RECEIPTS_SQL, {day}); receipts.next();) {
        long long unallocated = receipts.integer(4) - found_or_zero(allocated, receipts.integer(0));
        if (unallocated <= 0) continue;
        advances.push_back({receipts.integer(0), std::string(receipts.text(1)), std::string(receipts.text(2)),
                            std::string(receipts.text(3)), unallocated});
    }
    std::sort(advances.begin(), advances.end(), [](const Advance& a, const Advance& b) {
        return std::tie(a.date, a.id) < std::tie(b.date, b.id);
    });
    return advances;
}

struct OnAccount {
    std::string date;
    std::int64_t voucher_id;
    long long paise;
};

struct LedgerWalk {
    long long postings = 0;             // every posting by the day
    std::vector<OnAccount> on_account;  // those of vouchers that no bill or receipt made, by date
};

// One voucher's net posting on the ledger (debits less credits) as the walk meets its lines.
LedgerWalk walk_ledger_at(Connection& c, const std::string& ledger, const std::string& day) {
    LedgerWalk walk;
    Connection::Cursor vouchers(c, VOUCHERS_IN_ID_ORDER_SQL);
    bool more_vouchers = vouchers.next();
    auto settle = [&](std::int64_t voucher_id, long long paise) {
        while (more_vouchers && vouchers.integer(0) < voucher_id) more_vouchers = vouchers.next();
        if (!more_vouchers || vouchers.integer(0) != voucher_id) return;
        std::string_view date = vouchers.text(1);
        if (date > day) return;
        walk.postings += paise;
        if (paise != 0 && !made_here(vouchers.text(2)))
            walk.on_account.push_back({std::string(date), voucher_id, paise});
    };
    std::int64_t current = 0;
    long long paise = 0;
    bool any = false;
    for (Connection::Cursor lines(c, LEDGER_LINES_SQL, {ledger}); lines.next();) {
        std::int64_t voucher_id = lines.integer(0);
        if (any && voucher_id != current) {
            settle(current, paise);
            paise = 0;
        }
        current = voucher_id;
        any = true;
        long long amount = to_paise(lines.real(2));
        paise += lines.text(1) == "DR" ? amount : -amount;
    }
    if (any) settle(current, paise);
    std::sort(walk.on_account.begin(), walk.on_account.end(), [](const OnAccount& a, const OnAccount& b) {
        return std::tie(a.date, a.voucher_id) < std::tie(b.date, b.voucher_id);
    });
    return walk;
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

const char* age_bucket(long days_overdue) {
    if (days_overdue <= 30) return "b0_30";
    if (days_overdue <= 60) return "b31_60";
    if (days_overdue <= 90) return "b61_90";
    return "b90_plus";
}

namespace {

// Each customer's standing bills and advances, found by name in any case; the first spelling met
// is the one shown.
struct PartyBook {
    std::map<std::string, PartyTotals> parties;
    std::map<std::string, std::string> display_name;
    // Bills come by customer, so the last party found serves most of them.
    std::string last_name;
    PartyTotals* last_party = nullptr;

    PartyTotals& party_of(const std::string& name) {
        if (last_party && name == last_name) return *last_party;
        std::string key = unicode_lower(trim(name));
        display_name.emplace(key, trim(name));
        last_name = name;
        last_party = &parties[key];
        return *last_party;
    }
};

// One standing bill's row, built in one allocation: the reply holds one per standing bill.
Record bill_row(OpenBill& bill, long long balance, std::string issued, std::string due, long overdue) {
    Record row = Record::object();
    auto& fields = row.get_ref<Record::object_t&>();
    fields.reserve(10);
    fields.emplace_back("doc_id", bill.id);
    fields.emplace_back("doc_number", std::move(bill.doc_number));
    fields.emplace_back("date", std::move(issued));
    fields.emplace_back("due_date", std::move(due));
    fields.emplace_back("total", from_paise(bill.total));
    fields.emplace_back("paid", from_paise(bill.paid));
    fields.emplace_back("credited", from_paise(bill.credited));
    fields.emplace_back("balance_due", from_paise(balance));
    fields.emplace_back("days_overdue", overdue > 0 ? overdue : 0);
    fields.emplace_back("bucket", age_bucket(overdue));
    return row;
}

void add_open_bills(Connection& c, PartyBook& book, const std::string& day, long day_no) {
    int default_days = default_credit_days(c);
    LocalDates local_dates;
    for (OpenBill& bill : open_bills(c, day, *local_day_start(day, 1))) {
        long long balance = bill.total - bill.paid - bill.credited;
        std::string issued = local_dates.of(bill.issued_at);
        std::string due =
            bill.due_date ? *bill.due_date : date_plus_days(issued, default_days).value_or(issued);
        long overdue = day_no - day_number(due).value_or(day_no);
        PartyTotals& party = book.party_of(bill.customer_name);
        party.bills += balance;
        party.buckets[age_bucket(overdue)] += balance;
        party.bill_rows.push_back(bill_row(bill, balance, std::move(issued), std::move(due), overdue));
    }
}

void add_advances(Connection& c, PartyBook& book, const std::string& day) {
    for (Advance& advance : advances_at(c, day)) {
        PartyTotals& party = book.party_of(advance.customer_name);
        party.advances += advance.unallocated;
        party.advance_rows.push_back(Record{{"receipt_id", advance.id},
                                            {"receipt_number", std::move(advance.receipt_number)},
                                            {"date", std::move(advance.date)},
                                            {"unallocated", from_paise(advance.unallocated)}});
    }
}

// The parties' rows, with the grand totals of their bills, advances and age buckets.
struct PartyRows {
    Record rows = Record::array();
    std::map<std::string, long long> buckets;
    long long bills = 0, advances = 0;
};

PartyRows party_rows(PartyBook& book) {
    PartyRows result;
    for (auto& [key, party] : book.parties) {
        for (const auto& [bucket, paise] : party.buckets) result.buckets[bucket] += paise;
        result.bills += party.bills;
        result.advances += party.advances;
        // Members set one by one into room made first: a brace list would copy the bill rows it
        // is given, and so would the object's growing past its room.
        Record row = Record::object();
        row.get_ref<Record::object_t&>().reserve(6 + std::size(BUCKETS));
        row["party"] = book.display_name[key];
        row["bills"] = std::move(party.bill_rows);
        row["advances"] = std::move(party.advance_rows);
        row["bills_total"] = from_paise(party.bills);
        row["advances_total"] = from_paise(party.advances);
        row["balance"] = from_paise(party.bills - party.advances);
        row.update(money_of(party.buckets));
        result.rows.push_back(std::move(row));
    }
    return result;
}

// What the ledger holds beside the bills at the end of the day: its opening balance and the
// vouchers posted on account (the latest `listed` of them named), and its balance.
struct OnAccountPart {
    Record listed = Record::array();
    long long total = 0;
    std::size_t vouchers = 0;
    long long ledger_balance = 0;
};

long long receivable_opening(Connection& c) {
    auto ledger =
        c.query_one("SELECT opening_balance, opening_balance_type FROM chart_of_accounts WHERE name = ?",
                    {RECEIVABLE_LEDGER});
    if (!ledger) return 0;
    long long opening = to_paise(to_number((*ledger)["opening_balance"]).value_or(0));
    return plain_text((*ledger)["opening_balance_type"]) == "Cr" ? -opening : opening;
}

OnAccountPart on_account_part(Connection& c, const std::string& day, std::size_t listed) {
    OnAccountPart part;
    long long opening = receivable_opening(c);
    part.total = opening;
    if (opening != 0)
        part.listed.push_back(Record{{"date", nullptr},
                                     {"voucher_number", nullptr},
                                     {"voucher_type", "OPENING"},
                                     {"narration", "Opening balance"},
                                     {"amount", from_paise(opening)}});
    LedgerWalk walk = walk_ledger_at(c, RECEIVABLE_LEDGER, day);
    const std::vector<OnAccount>& vouchers = walk.on_account;
    for (const OnAccount& voucher : vouchers) part.total += voucher.paise;
    std::size_t first_listed = vouchers.size() > listed ? vouchers.size() - listed : 0;
    Record listed_ids = Record::array();
    std::map<std::int64_t, long long> listed_paise;
    for (std::size_t i = first_listed; i < vouchers.size(); ++i) {
        listed_ids.push_back(vouchers[i].voucher_id);
        listed_paise[vouchers[i].voucher_id] = vouchers[i].paise;
    }
    for (auto& voucher : c.query("SELECT id, date, voucher_number, voucher_type, narration FROM vouchers "
                                 "WHERE id IN (SELECT value FROM json_each(?)) ORDER BY date, id",
                                 {to_json_text(listed_ids)}))
        part.listed.push_back(
            Record{{"date", voucher["date"]},
                   {"voucher_number", voucher["voucher_number"]},
                   {"voucher_type", voucher["voucher_type"]},
                   {"narration", voucher["narration"]},
                   {"amount", from_paise(listed_paise[voucher["id"].get<std::int64_t>()])}});
    part.vouchers = vouchers.size();
    part.ledger_balance = opening + walk.postings;
    return part;
}

}  // namespace

Record receivables_as_of(Database& db, const std::string& as_of, std::size_t on_account_listed) {
    std::string day = trim(as_of).empty() ? local_date_text(now_utc()) : trim(as_of);
    auto day_no = day_number(day);
    if (day.size() != 10 || !day_no)
        throw ValidationError("as_of must be a calendar date written YYYY-MM-DD (for example 2026-12-16)");

    return db.run([&](Connection& c) {
        PartyBook book;
        add_open_bills(c, book, day, *day_no);
        add_advances(c, book, day);
        PartyRows parties = party_rows(book);
        OnAccountPart on_account = on_account_part(c, day, on_account_listed);
        Record totals{{"bills", from_paise(parties.bills)},
                      {"advances", from_paise(parties.advances)},
                      {"on_account", from_paise(on_account.total)},
                      {"total", from_paise(parties.bills - parties.advances + on_account.total)}};
        totals.update(money_of(parties.buckets));
        Record report = Record::object();
        report.get_ref<Record::object_t&>().reserve(7);  // grown, it would copy the bill rows
        report["as_of"] = day;
        report["ledger"] = RECEIVABLE_LEDGER;
        report["parties"] = std::move(parties.rows);
        report["on_account"] = std::move(on_account.listed);
        // Vouchers on account in all; the list holds the opening balance and the latest of them.
        report["on_account_vouchers"] = static_cast<std::int64_t>(on_account.vouchers);
        report["totals"] = std::move(totals);
        report["ledger_balance"] = from_paise(on_account.ledger_balance);
        return report;
    });
}

}  // namespace plovex
