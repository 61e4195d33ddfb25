#pragma once
// What an invoice must satisfy before it is numbered, signed and posted: the figures the browser
// worked out are checked again here, since the signature and the books take them as they stand.
#include <string>

#include "common/json_text.hpp"

namespace plovex {

// The highest total an invoice may carry (₹1,000 crore, exclusive).
constexpr long long MAX_INVOICE_TOTAL_PAISE = 1000LL * 10000000LL * 100LL;

// Throws ValidationError with a message a clerk understands ("Line 2: quantity must be more than
// zero") at the first fault. `doc` is a stored documents row; `company_state` is the settings'.
void check_invoice_for_issue(const Record& doc, const std::string& company_state);

}  // namespace plovex
