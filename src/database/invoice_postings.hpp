#pragma once
// What an invoice, its cancellation and its credit notes post: Accounts Receivable against the
// income ledger and the output taxes, or the mirror image.
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "database/booking.hpp"

namespace plovex {

class Database;
class Connection;

// A stored number column of a documents row, 0 when it holds none.
double number_of(const Record& row, const char* key);

// The sale's postings in paise, or their mirror image for a reversal.
std::vector<BookingLine> invoice_lines(const Record& doc, bool reversal, const std::string& particulars);

struct DocumentEvent {
    const char* voucher_type;
    std::string voucher_number;
    std::string tx_id;
    std::string narration;
    std::string particulars;
    std::string ledger_description;
    bool reversal;
};

// Books an event of a document (issue, cancellation, credit note): its voucher and postings,
// dated the local day of `timestamp`, in the caller's transaction.
void book_invoice_event(Database& db, Connection& c, const DocumentEvent& event, const Record& doc,
                        const std::string& timestamp, const std::string& username);

}  // namespace plovex
