#pragma once
// The GST returns a tax practitioner uploads: the GSTR-1 file of a month or quarter, in the JSON
// form that the GST portal's offline tool and upload take (docs/gst-returns.md gives the rules).
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace plovex {

class Database;

// A line of an invoice as its SAC summary counts it: a line without an amount is quantity × rate
// (no quantity: 1), without a SAC it is "996511" (relocation), without a description "Relocation".
struct SacLine {
    Record sac;
    Record description;
    double amount = 0.0;
};
// The lines of a stored items list, up to the first that cannot be read.
std::vector<SacLine> sac_lines(const Record& items_json);

// A return period: its first and last local dates and the portal's "fp" (MMYYYY of its last month).
struct ReturnPeriod {
    std::string from, to, fp;
};
// `period` MMYYYY (a month), or `from` and `to` (YYYY-MM-DD, a quarter or any run of months).
// Throws ValidationError with the form expected.
ReturnPeriod return_period(const std::string& period, const std::string& from, const std::string& to);

// {"gstr1": the file's JSON, "problems": [what keeps it from being uploaded, in words],
// "totals": {taxable, cgst, sgst, igst} of the invoices less the credit notes}.
Record gstr1_return(Database& db, const ReturnPeriod& period);

// The GSTR-3B summary of the same period, worked out from the GSTR-1 file and the input tax
// ledgers: {"gstr3b": {gstin, ret_period, sup_details {osup_det, osup_zero, osup_nil_exmp, isup_rev,
// osup_nongst}, inter_sup {unreg_details}, itc_elg {itc_avl, itc_net}}, "tax_payable": per head the
// output tax, the input credit and what is left to pay (negative: credit left over), "problems"}.
Record gstr3b_return(Database& db, const ReturnPeriod& period);

// Records the numbers of the invoices and credit notes a return of the period holds, as filed in
// `filed_in` ("GSTR-1 112026"): a cancellation never gives such a number again.
void mark_documents_filed(Database& db, const ReturnPeriod& period, const std::string& filed_in);

}  // namespace plovex
