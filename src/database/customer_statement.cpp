// A customer's statement of account: what was billed, credited and received in a period, with
// the balance brought forward, a running balance, and the bills still open at its end.
#include <algorithm>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "common/unicode.hpp"
#include "common/values.hpp"
#include "database/database.hpp"
#include "database/receivables.hpp"

namespace plovex {
namespace {

// One line of the statement, with amounts in paise. A debit raises what the customer owes and a
// credit lowers it. Every entry built below fills one of the two and leaves the other at 0.
struct Entry {
    std::string date;
    int order = 0;  // within a day: bills, then credits, then receipts, then their cancellations
    std::string kind;
    std::string number;
    std::string particulars;
    long long debit = 0;
    long long credit = 0;
};

// Returns `fallback` when the key is absent, null or blank after trimming. Any other value must be
// exactly ten characters and accepted by day_number, so "2026-4-1" (eight characters) throws.
std::string checked_date(const Record& body, const char* key, const std::string& fallback) {
    const Record& value = member(body, key);
    std::string date = value.is_null() ? "" : trim(plain_text(value));
    if (date.empty()) return fallback;
    if (date.size() != 10 || !day_number(date))
        throw ValidationError(std::string(key) +
                              " must be a calendar date written YYYY-MM-DD (for example 2026-12-16)");
    return date;
}

// Every movement of the customer's account up to the end of `to`: invoices and credit notes at
// their issue and, when cancelled, their reversal; receipts at their date.
std::vector<Entry> movements(Connection& c, const std::string& customer, const std::string& to) {
    std::vector<Entry> entries;
    // Timestamps are bounded by the start of the day after `to`, compared as text with `<`, so a
    // document stamped at any moment on `to` is still included.
    std::string end = *local_day_start(to, 1);
    // Turns stored timestamps into local calendar dates, so documents sort on the same date text
    // as receipts, which are stored as plain dates.
    LocalDates local;
    for (auto& doc :
         c.query("SELECT doc_type, doc_number, issued_at, cancelled_at, status, credit_reason, "
                 "CAST(ROUND(total_amount * 100) AS INTEGER) AS paise FROM documents "
                 "WHERE doc_type IN ('INVOICE', 'CREDIT_NOTE') AND status IN ('ISSUED', 'CANCELLED') "
                 "AND lower(trim(customer_name)) = ? AND issued_at < ? ORDER BY issued_at, id",
                 {customer, end})) {
        bool invoice = doc["doc_type"] == "INVOICE";
        long long paise = doc["paise"];
        std::string number = plain_text(doc["doc_number"]);
        // Invoices are debits at order 0. Credit notes are credits at order 1 and carry their
        // reason in the particulars.
        Entry issued{local.of(plain_text(doc["issued_at"])),
                     invoice ? 0 : 1,
                     invoice ? "Invoice" : "Credit note",
                     number,
                     invoice ? "Tax invoice" : "Credit note: " + plain_text(doc["credit_reason"]),
                     invoice ? paise : 0,
                     invoice ? 0 : paise};
        entries.push_back(issued);
        // A cancellation is a second entry that swaps debit and credit, so the document nets to
        // zero. It appears only when the cancellation falls before `end`; one made after the
        // period leaves the document standing in this statement.
        if (doc["status"] == "CANCELLED" && doc["cancelled_at"].is_string() &&
            doc["cancelled_at"].get<std::string>() < end)
            entries.push_back(
                Entry{local.of(doc["cancelled_at"].get<std::string>()), 1, "Cancellation", number,
                      "Cancelled " + std::string(invoice ? "invoice " : "credit note ") + number,
                      invoice ? 0 : paise, invoice ? paise : 0});
    }
    // Receipt dates are plain dates, so they are bounded by `to` itself, inclusively.
    for (auto& receipt :
         c.query("SELECT receipt_number, date, amount_paise, tds_paise, paid_into, reference, cancelled_on, "
                 "cancel_reason FROM receipts WHERE lower(trim(customer_name)) = ? AND date <= ? ORDER BY "
                 "date, id",
                 {customer, to})) {
        long long amount = receipt["amount_paise"];
        long long tds = receipt["tds_paise"];
        std::string particulars = "Received into " + plain_text(receipt["paid_into"]);
        if (!plain_text(receipt["reference"]).empty())
            particulars += ", ref. " + plain_text(receipt["reference"]);
        if (tds > 0) particulars += " (TDS deducted " + rupees_text(tds) + ")";
        entries.push_back(Entry{plain_text(receipt["date"]), 2, "Receipt",
                                plain_text(receipt["receipt_number"]), particulars, 0, amount + tds});
        std::string cancelled_on = plain_text(receipt["cancelled_on"]);
        // The cancelled receipt is added back as a debit of the same amount plus TDS, at order 3
        // on its cancellation date.
        if (!cancelled_on.empty() && cancelled_on <= to)
            entries.push_back(Entry{cancelled_on, 3, "Cancellation", plain_text(receipt["receipt_number"]),
                                    "Cancelled receipt " + plain_text(receipt["receipt_number"]) + ": " +
                                        plain_text(receipt["cancel_reason"]),
                                    amount + tds, 0});
    }
    // The stable sort keeps query order (issue time then id, or date then id) among entries
    // sharing a date and order, so the running balance comes out the same on every run.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.date, a.order) < std::tie(b.date, b.order);
    });
    return entries;
}

// 1 April of the financial year a date falls in.
std::string financial_year_start(const std::string& date) {
    // Months compare as zero-padded text: for 2027-02-10, "02" < "04", so the year is 2026 and the
    // result is 2026-04-01.
    int year = std::stoi(date.substr(0, 4));
    return std::to_string(date.substr(5, 2) >= "04" ? year : year - 1) + "-04-01";
}

}  // namespace

Record customer_statement(Database& db, const Record& body) {
    std::string customer = trim(plain_text(member(body, "customer_name")));
    if (member(body, "customer_name").is_null() || customer.empty())
        throw ValidationError("Choose the customer whose statement is wanted");
    std::string today = local_date_text(now_utc());
    // With no dates given, the period runs from 1 April of the current financial year to today.
    std::string to = checked_date(body, "to", today);
    std::string from = checked_date(body, "from", financial_year_start(to));
    if (from > to) throw ValidationError("The period must start on or before its last day");
    // Open bills come from receivables_as_of at `to` and are matched to this customer below.
    Record outstanding = receivables_as_of(db, to);
    return db.run([&](Connection& c) {
        // The name is lowercased to match the lower(trim(customer_name)) comparison in the
        // queries.
        std::vector<Entry> entries = movements(c, unicode_lower(customer), to);
        long long balance = 0;
        Record rows = Record::array();
        long long opening = 0, debits = 0, credits = 0;
        for (const auto& entry : entries) {
            // Everything dated before `from` only builds the balance brought forward.
            if (entry.date < from) {
                opening += entry.debit - entry.credit;
                continue;
            }
            // The running balance starts from the opening figure at the first in-period entry.
            if (rows.empty()) balance = opening;
            balance += entry.debit - entry.credit;
            debits += entry.debit;
            credits += entry.credit;
            rows.push_back(Record{{"date", entry.date},
                                  {"kind", entry.kind},
                                  {"number", entry.number},
                                  {"particulars", entry.particulars},
                                  {"debit", from_paise(entry.debit)},
                                  {"credit", from_paise(entry.credit)},
                                  {"balance", from_paise(balance)}});
        }
        Record bills = Record::array();
        // Parties are matched on trimmed, lowercased names. If none matches, bills stays an empty
        // array; if several match, the last one wins.
        for (const auto& party : outstanding["parties"])
            if (unicode_lower(trim(plain_text(party["party"]))) == unicode_lower(customer))
                bills = party["bills"];
        return Record{{"customer_name", customer},
                      {"from", from},
                      {"to", to},
                      {"opening_balance", from_paise(opening)},
                      {"entries", std::move(rows)},
                      {"total_debit", from_paise(debits)},
                      {"total_credit", from_paise(credits)},
                      {"closing_balance", from_paise(opening + debits - credits)},
                      {"outstanding_bills", std::move(bills)}};
    });
}

}  // namespace plovex
