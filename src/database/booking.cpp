/*
 * Checks a Booking in whole paise, finds a voucher number that is still free, and then writes
 * three things on the caller's connection: the voucher row, one voucher_lines row for each line,
 * and the ledger postings through Database::_append_ledger_tx. Nothing here commits. The same file
 * defines VOUCHER_TX_SQL, which gives older vouchers a ledger transaction, and the GST ledger
 * names. Their condition text has to match the partial index that book_tables builds.
 */
#include "database/booking.hpp"

#include "common/contract.hpp"
#include "common/errors.hpp"
#include "common/money.hpp"
#include "database/database.hpp"

namespace plovex {

// substr counts from 1. 'VCH-SAL-' and 'VCH-REV-' are 8 characters long, so VCH-SAL-INV-7 becomes
// TX-ISSUE-INV-7. 'VCH-PAY-EXP-' is 12 characters, so VCH-PAY-EXP-3 becomes TX-EXP-3. JV-4 becomes
// TX-JV-4. A stored ledger_tx_id always wins.
const char* const VOUCHER_TX_SQL =
    "COALESCE(v.ledger_tx_id, CASE "
    "WHEN v.voucher_number LIKE 'VCH-SAL-%' THEN 'TX-ISSUE-' || substr(v.voucher_number, 9) "
    "WHEN v.voucher_number LIKE 'VCH-REV-%' THEN 'TX-CANCEL-' || substr(v.voucher_number, 9) "
    "WHEN v.voucher_number LIKE 'VCH-PAY-EXP-%' THEN 'TX-EXP-' || substr(v.voucher_number, 13) "
    "ELSE 'TX-' || v.voucher_number END)";

const std::array<const char*, 6> GST_LEDGERS = {"GST Input - CGST",  "GST Input - SGST",
                                                "GST Input - IGST",  "GST Output - CGST",
                                                "GST Output - SGST", "GST Output - IGST"};

// The text is built once: "account IN ('GST Input - CGST', ..., 'GST Output - IGST')". SQLite uses
// a partial index only when a query's WHERE implies the index's condition, so every query should
// use this same string.
const std::string& gst_ledgers_condition() {
    static const std::string condition = [] {
        std::string text = "account IN (";
        for (std::size_t i = 0; i < GST_LEDGERS.size(); ++i)
            text += (i == 0 ? "'" : ", '") + std::string(GST_LEDGERS[i]) + "'";
        return text + ")";
    }();
    return condition;
}

namespace {

// Sums are kept in integer paise, so no rounding drifts in. For example, Dr 11800 against Cr 10000
// and Cr 1800 balances and sets total to 11800. total is written only after every check passes.
void check_balanced(const Booking& booking, long long& total) {
    if (booking.lines.size() < 2)
        throw ValidationError("A double-entry voucher must contain at least two ledger lines");
    long long debits = 0, credits = 0;
    for (const auto& line : booking.lines) {
        if (line.paise <= 0)
            throw ValidationError("Ledger '" + line.ledger + "': the amount must be more than zero");
        (line.debit ? debits : credits) += line.paise;
    }
    if (debits != credits)
        throw ValidationError("Unbalanced journal entry: debits=" + fixed2(from_paise(debits)) +
                              " != credits=" + fixed2(from_paise(credits)));
    total = debits;
}

[[maybe_unused]] bool balanced_to_the_paisa(const std::vector<Record>& postings) {
    long long debits = 0, credits = 0;
    for (const auto& posting : postings) {
        debits += to_paise(posting["debit"].get<double>());
        credits += to_paise(posting["credit"].get<double>());
    }
    return debits == credits && debits > 0;
}

bool voucher_number_taken(Connection& c, const std::string& number) {
    return c.query_one("SELECT 1 FROM vouchers WHERE voucher_number = ?", {number}).has_value();
}

}  // namespace

Booked book(Database& db, Connection& c, const Booking& booking) {
    Booked booked;
    check_balanced(booking, booked.total_paise);
    // A number is never reused: an event that happens again to the same document (a second
    // issue after a cancellation) gets the next suffix, and so does its ledger transaction.
    booked.voucher_number = booking.voucher_number;
    booked.tx_id = booking.tx_id;
    // The suffix is always added to the wanted base, never to the previous try. If VCH-SAL-5 and
    // VCH-SAL-5-2 are taken, the result is VCH-SAL-5-3 with tx_id TX-x-3. The number and the
    // transaction keep the same suffix.
    for (int suffix = 2; voucher_number_taken(c, booked.voucher_number); ++suffix) {
        booked.voucher_number = booking.voucher_number + "-" + std::to_string(suffix);
        booked.tx_id = booking.tx_id + "-" + std::to_string(suffix);
    }
    double total = from_paise(booked.total_paise);
    c.execute(
        "INSERT INTO vouchers (voucher_type, voucher_number, date, reference_no, narration, total_amount, "
        "cost_center_code, created_by, created_at, ledger_tx_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {booking.voucher_type, booked.voucher_number, booking.date, booking.reference_no, booking.narration,
         total, booking.cost_center_code, booking.created_by, booking.timestamp, booked.tx_id});
    // The new voucher's id is the foreign key of every line inserted below.
    booked.voucher_id = c.last_insert_id();
    std::vector<Record> postings;
    postings.reserve(booking.lines.size());
    for (const auto& line : booking.lines) {
        // The posting takes the amount rounded to paise. The voucher line may keep the figure that
        // was typed.
        double amount = from_paise(line.paise);
        c.execute(
            "INSERT INTO voucher_lines (voucher_id, ledger_name, type, amount, cost_center_code, "
            "particulars) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {booked.voucher_id, line.ledger, line.debit ? "DR" : "CR", line.entered_amount.value_or(amount),
             line.cost_center_code, line.particulars});
        postings.push_back(Record{{"account", line.ledger},
                                  {"debit", line.debit ? amount : 0.0},
                                  {"credit", line.debit ? 0.0 : amount}});
    }
    // This checks again that converting paise to rupees and back lost nothing before the postings
    // are chained.
    PLOVEX_ASSERT(balanced_to_the_paisa(postings),
                  "postings in rupees balance as the checked lines in paise did");
    // The postings go into the hash chain under the possibly suffixed tx_id, inside the same
    // transaction as the voucher.
    db._append_ledger_tx(c, booked.tx_id, booking.timestamp, postings, booking.ledger_doc_number,
                         booking.ledger_description);
    return booked;
}

}  // namespace plovex
