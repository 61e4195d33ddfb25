#pragma once
// What an invoice must satisfy before it is numbered, signed and posted: the figures the browser
// worked out are checked again here, since the signature and the books take them as they stand.
#include <string>

#include "common/json_text.hpp"

namespace plovex {

// The highest total an invoice may carry (₹1,000 crore, exclusive).
constexpr long long MAX_INVOICE_TOTAL_PAISE = 1000LL * 10000000LL * 100LL;

// Where a supply is taxed, which decides CGST + SGST (the company's own state) against IGST.
struct SupplyPlace {
    std::string code;         // the state's two-digit GST code; "96" for a place outside India
    std::string supply_type;  // "B2B", "B2C", "EXPWP"/"EXPWOP" (export), "SEZWP"/"SEZWOP" (to an SEZ)
};

// A text field of a stored row, trimmed; empty when absent, null or not text.
std::string stored_text(const Record& row, const char* key);

// The company's state code: that of its state's name, else of its GSTIN; empty when neither is a
// state of the list. `settings` holds company_gstin and company_state.
std::string company_state_code(const Record& settings);

// The place of supply of an invoice: the code stored on it or chosen in the editor
// (`place_of_supply`); else, for a registered recipient, the state of its GSTIN; else, for a
// customer abroad, outside India; else the state the move's origin names (where an unregistered
// customer's goods are handed over for transport); else the customer's state; a customer without
// a state is in the company's, as it always was. Throws ValidationError when the state given is not one of
// the list.
SupplyPlace supply_place(const Record& doc, const std::string& company_code);

// Throws ValidationError with a message a clerk understands ("Line 2: quantity must be more than
// zero") at the first fault. `doc` is a stored documents row; `company_code` the company's state
// code. Answers the invoice's place of supply, which issuing stores.
// `issue_date` (local, YYYY-MM-DD) decides the GST rates the lines may carry.
SupplyPlace check_invoice_for_issue(const Record& doc, const std::string& company_code,
                                    const std::string& issue_date);

// Whether a stored document is taxed on reverse charge (the recipient pays the tax).
bool reverse_charge_of(const Record& doc);

// Whether a stored document is a supply to an SEZ unit or developer (zero rated: IGST, or none
// under a letter of undertaking, even within the state).
bool sez_supply_of(const Record& doc);

}  // namespace plovex
