#pragma once
// The chart of accounts, cost centres and ledger aliases a new set of books starts with. The store
// seeds them into a file that lacks them; the books read the aliases when a voucher names a ledger.
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace plovex {

struct DefaultGroup {
    const char* name;
    const char* category;
    const char* parent_group;  // nullptr at the top level
};

struct DefaultLedger {
    const char* name;
    const char* group_name;
    double opening_balance;
    const char* side;
    const char* gstin;
    const char* state;
    const char* bank_account_no;
    const char* bank_ifsc;
    const char* bank_name;
};

struct DefaultCostCenter {
    const char* code;
    const char* name;
    const char* category;
};

struct LedgerAlias {
    const char* alias;
    const char* canonical;
};

extern const std::vector<DefaultGroup> DEFAULT_ACCOUNT_GROUPS;
extern const std::vector<DefaultLedger> DEFAULT_LEDGERS;
extern const std::vector<DefaultCostCenter> DEFAULT_COST_CENTERS;
extern const std::vector<LedgerAlias> LEDGER_ALIASES;

// The chart's name of a ledger given by name or alias, trimmed ("CGST Payable" is
// "GST Output - CGST"); null is "".
std::string canonical_ledger_name(const Record& name);

}  // namespace plovex
