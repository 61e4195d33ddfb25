// What an invoice, its cancellation and its credit notes post.
#include "database/invoice_postings.hpp"

#include <cstdlib>

#include "common/clock.hpp"
#include "common/money.hpp"
#include "common/values.hpp"

namespace plovex {

double number_of(const Record& row, const char* key) {
    return row[key].is_number() ? row[key].get<double>() : 0.0;
}

// The sale's postings in paise, or their mirror image for a reversal. Invoices issued before
// their figures were checked may miss the total by a paisa; the income line takes that rounding,
// so the reversal always mirrors a balanced posting.
std::vector<BookingLine> invoice_lines(const Record& doc, bool reversal, const std::string& particulars) {
    // A negative figure (possible only on invoices issued before the checks) books on the other side.
    auto line = [&](const char* account, long long paise, bool debit_side) {
        return BookingLine{account,           (debit_side != reversal) != (paise < 0),
                           std::llabs(paise), Record(),
                           particulars,       std::nullopt};
    };
    long long total = to_paise(number_of(doc, "total_amount"));
    std::vector<BookingLine> lines = {line("Accounts Receivable", total, true)};
    long long taxes = 0;
    std::vector<BookingLine> tax_lines;
    const std::pair<const char*, const char*> columns[] = {{"GST Output - CGST", "cgst_amount"},
                                                           {"GST Output - SGST", "sgst_amount"},
                                                           {"GST Output - IGST", "igst_amount"}};
    for (const auto& [account, column] : columns) {
        long long tax = to_paise(number_of(doc, column));
        if (tax <= 0) continue;
        taxes += tax;
        tax_lines.push_back(line(account, tax, false));
    }
    long long income = to_paise(number_of(doc, "subtotal"));
    if (std::llabs(total - taxes - income) <= 1) income = total - taxes;
    lines.push_back(line("Relocation Income", income, false));
    lines.insert(lines.end(), tax_lines.begin(), tax_lines.end());
    std::erase_if(lines, [](const BookingLine& l) { return l.paise == 0; });
    return lines;
}

void book_invoice_event(Database& db, Connection& c, const DocumentEvent& event, const Record& doc,
                        const std::string& timestamp, const std::string& username) {
    std::string number = plain_text(doc["doc_number"]);
    Booking booking;
    booking.voucher_type = event.voucher_type;
    booking.voucher_number = event.voucher_number;
    booking.date = local_date_of(timestamp);
    booking.reference_no = doc["doc_number"];
    booking.narration = event.narration;
    booking.created_by = username;
    booking.timestamp = timestamp;
    booking.tx_id = event.tx_id;
    booking.ledger_doc_number = number;
    booking.ledger_description = event.ledger_description;
    booking.lines = invoice_lines(doc, event.reversal, event.particulars);
    if (booking.lines.empty()) return;  // an invoice of no value (issued before the checks) posts nothing
    book(db, c, booking);
}

}  // namespace plovex
