#pragma once
// GST rates per invoice line: which rates are in force on a day (a table kept as data, in
// resources/data/gst_rates.json), and a document's taxes worked out rate by rate.
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace plovex {

// The rates (percent) a line may carry on a local date written YYYY-MM-DD: those of the newest
// set in force by then; empty before the first set.
std::vector<double> gst_rates_in_force(const std::string& local_date);

// "12%", "0.25%": a rate as people write it.
std::string rate_percent_text(double rate);

// "0%, 5%, 18% and 40%", for messages.
std::string rates_in_words(const std::vector<double>& rates);

// A line's rate: its own `gst_rate` when it carries a number (or numeric text), else the
// document's rate.
double line_gst_rate(const Record& item, double document_rate);

// A line's amount in paise: its `amount`, else quantity × rate (an absent quantity is 1).
long long line_amount_paise(const Record& item);

// The taxes of the lines at one rate, in paise: CGST and SGST (each on half the rate) within the
// company's state, IGST across states, each rounded once on the rate's whole taxable value.
struct RateGroup {
    double rate = 0;
    long long taxable = 0, cgst = 0, sgst = 0, igst = 0;
    long long tax() const { return cgst + sgst + igst; }
};

// A document's lines (a parsed items array) grouped by rate, in the order the rates first appear.
// With one rate the figures are those of the whole taxable value at that rate, as invoices were
// always taxed.
std::vector<RateGroup> gst_rate_groups(const Record& items, double document_rate, bool state_taxes);

// The lines of a stored documents row (its items_json, or items), parsed; an empty array when
// unreadable.
Record stored_items(const Record& doc);

// A stored document's taxes rate by rate, as its files and paper show them. With one rate, the
// stored figures themselves; with several, each rate's figures, the last rate taking what rounding
// leaves so that they add up to the stored taxes to the paisa. On reverse charge the taxes are
// those the recipient pays, which the document does not charge.
std::vector<RateGroup> document_rate_groups(const Record& doc, bool reverse_charge);

// A document's lines each with its share of its rate's taxes (as document_rate_groups gives them),
// spread by amount with the last line of a rate taking what rounding leaves; in line order.
std::vector<RateGroup> document_line_taxes(const Record& doc, bool reverse_charge);

}  // namespace plovex
