#pragma once
// The one way anything is booked: a voucher, its lines and the hash-chained postings, written
// together in the caller's transaction. Invoices, cancellations, expenses and hand-made vouchers
// all come through here, so they balance and are numbered by one rule.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace plovex {

class Database;
class Connection;

struct BookingLine {
    std::string ledger;  // the ledger's name as the chart has it
    bool debit = true;
    long long paise = 0;      // more than zero
    Record cost_center_code;  // null for none
    Record particulars = "";
    // The amount the voucher line keeps when it differs from the posting's (a hand-made voucher
    // keeps the figure typed, 100.004, while the postings and the balance take 100.00).
    std::optional<double> entered_amount;
};

struct Booking {
    std::string voucher_type;    // SALES, PAYMENT, CREDIT_NOTE, ...
    std::string voucher_number;  // the wanted number; a taken one gets "-2", "-3", ...
    std::string date;            // the voucher's date as people read it (local calendar date)
    Record reference_no = "";
    std::string narration;
    Record cost_center_code;  // null for none
    std::string created_by;
    std::string timestamp;  // the stored moment of the postings (UTC text)
    std::string tx_id;      // the ledger transaction; suffixed like the voucher number
    std::string ledger_doc_number;
    std::string ledger_description;
    std::vector<BookingLine> lines;
};

struct Booked {
    std::int64_t voucher_id = 0;
    std::string voucher_number;
    std::string tx_id;
    long long total_paise = 0;
};

// Writes the voucher, its lines and the postings. Refuses (ValidationError, nothing written by
// it) fewer than two lines, a line of no amount, or debits that differ from credits by a paisa.
// Runs inside the caller's transaction and never commits.
Booked book(Database& db, Connection& c, const Booking& booking);

// The ledger transaction of a voucher stored before vouchers recorded it, by the numbering of
// the writers of that time (VCH-SAL-x: TX-ISSUE-x, VCH-REV-x: TX-CANCEL-x, VCH-PAY-EXP-n: TX-EXP-n,
// any other: TX-number), as an SQL expression over the vouchers table aliased `v`.
extern const char* const VOUCHER_TX_SQL;

// The six GST ledgers: input CGST, SGST and IGST, then output CGST, SGST and IGST.
extern const std::array<const char*, 6> GST_LEDGERS;

// The postings of the GST ledgers, as an SQL condition over ledger_entries: the condition of their
// partial index, written the same in the queries that are to use it.
const std::string& gst_ledgers_condition();

}  // namespace plovex
