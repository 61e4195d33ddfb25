// The chart of accounts, cost centres and aliases a new set of books starts with.
#include "database/chart_data.hpp"

#include "common/unicode.hpp"
#include "common/values.hpp"

namespace plovex {

// Each parent_group names an earlier entry, and nullptr marks a top-level group. seed_books
// inserts the groups in this order. group_category takes a ledger's category from here by exact
// group name and falls back to "Asset" when no name matches.
const std::vector<DefaultGroup> DEFAULT_ACCOUNT_GROUPS = {
    {"Current Assets", "Asset", nullptr},
    {"Bank Accounts", "Asset", "Current Assets"},
    {"Cash-in-hand", "Asset", "Current Assets"},
    {"Sundry Debtors", "Asset", "Current Assets"},
    {"Loans & Advances", "Asset", "Current Assets"},
    {"Fixed Assets", "Asset", nullptr},
    {"Vehicles & Fleets", "Asset", "Fixed Assets"},
    {"Office Equipment", "Asset", "Fixed Assets"},
    {"Capital Account", "Liability", nullptr},
    {"Current Liabilities", "Liability", nullptr},
    {"Sundry Creditors", "Liability", "Current Liabilities"},
    {"Duties & Taxes", "Liability", "Current Liabilities"},
    {"Provisions", "Liability", "Current Liabilities"},
    {"Direct Incomes", "Income", nullptr},
    {"Relocation Service Revenue", "Income", "Direct Incomes"},
    {"Freight & Transit Income", "Income", "Direct Incomes"},
    {"Packing & Handling Income", "Income", "Direct Incomes"},
    {"Warehousing & Storage Income", "Income", "Direct Incomes"},
    {"Indirect Incomes", "Income", nullptr},
    {"Interest & Other Incomes", "Income", "Indirect Incomes"},
    {"Direct Expenses", "Expense", nullptr},
    {"Truck Freight & Fuel", "Expense", "Direct Expenses"},
    {"Packing Material Costs", "Expense", "Direct Expenses"},
    {"Loading & Labor Porterage", "Expense", "Direct Expenses"},
    {"Toll Taxes & Interstate Permits", "Expense", "Direct Expenses"},
    {"Customs & Port Charges", "Expense", "Direct Expenses"},
    {"Transit Insurance", "Expense", "Direct Expenses"},
    {"Indirect Expenses", "Expense", nullptr},
    {"Office Rent & Maintenance", "Expense", "Indirect Expenses"},
    {"Staff Salaries & Welfare", "Expense", "Indirect Expenses"},
    {"Administrative Expenses", "Expense", "Indirect Expenses"},
    {"Bank Charges & Interest", "Expense", "Indirect Expenses"},
};

// The fields are: name, group, opening balance, side, GSTIN, state, bank account number, IFSC and
// bank name. Opening balances are positive, and seed_books stores the current balance negated for
// "Cr". For example, Owner's Capital 708000 Cr starts at -708000. The Dr openings (25000 + 500000
// + 250000 = 775000) equal the Cr openings (45000 + 22000 + 708000 = 775000), so new books
// balance. The six GST ledger names must match GST_LEDGERS character for character, because both
// the GST index and the GST queries filter on them.
const std::vector<DefaultLedger> DEFAULT_LEDGERS = {
    {"Cash", "Cash-in-hand", 25000.0, "Dr", "", "", "", "", ""},
    {"Bank of Baroda", "Bank Accounts", 500000.0, "Dr", "", "", "29870100012345", "BARB0KAROLB",
     "Bank of Baroda"},
    {"HDFC Bank", "Bank Accounts", 250000.0, "Dr", "", "", "50200045678912", "HDFC0001234", "HDFC Bank"},
    {"Accounts Receivable", "Sundry Debtors", 0.0, "Dr", "", "", "", "", ""},
    {"Accounts Payable", "Sundry Creditors", 0.0, "Cr", "", "", "", "", ""},
    {"Apex Trucking Logistics", "Sundry Creditors", 45000.0, "Cr", "07AAACA1111A1Z1", "Delhi", "", "", ""},
    {"SafePack Packaging Supplies", "Sundry Creditors", 22000.0, "Cr", "06AAACS2222B1Z2", "Haryana", "", "",
     ""},
    {"Relocation Income", "Relocation Service Revenue", 0.0, "Cr", "", "", "", "", ""},
    {"Freight & Transit Income", "Freight & Transit Income", 0.0, "Cr", "", "", "", "", ""},
    {"Packing Charges Income", "Packing & Handling Income", 0.0, "Cr", "", "", "", "", ""},
    {"Warehousing Storage Income", "Warehousing & Storage Income", 0.0, "Cr", "", "", "", "", ""},
    {"Direct Move Expenses", "Direct Expenses", 0.0, "Dr", "", "", "", "", ""},
    {"Truck Freight & Fuel", "Truck Freight & Fuel", 0.0, "Dr", "", "", "", "", ""},
    {"Packing Materials", "Packing Material Costs", 0.0, "Dr", "", "", "", "", ""},
    {"Labor & Porterage", "Loading & Labor Porterage", 0.0, "Dr", "", "", "", "", ""},
    {"Highway Tolls & Permits", "Toll Taxes & Interstate Permits", 0.0, "Dr", "", "", "", "", ""},
    {"Transit Insurance", "Transit Insurance", 0.0, "Dr", "", "", "", "", ""},
    {"GST Output - CGST", "Duties & Taxes", 0.0, "Cr", "", "", "", "", ""},
    {"GST Output - SGST", "Duties & Taxes", 0.0, "Cr", "", "", "", "", ""},
    {"GST Output - IGST", "Duties & Taxes", 0.0, "Cr", "", "", "", "", ""},
    {"GST Input - CGST", "Duties & Taxes", 0.0, "Dr", "", "", "", "", ""},
    {"GST Input - SGST", "Duties & Taxes", 0.0, "Dr", "", "", "", "", ""},
    {"GST Input - IGST", "Duties & Taxes", 0.0, "Dr", "", "", "", "", ""},
    {"Office Rent", "Office Rent & Maintenance", 0.0, "Dr", "", "", "", "", ""},
    {"Staff Salaries", "Staff Salaries & Welfare", 0.0, "Dr", "", "", "", "", ""},
    {"Bank Charges", "Bank Charges & Interest", 0.0, "Dr", "", "", "", "", ""},
    {"Office Supplies & Misc Expense", "Administrative Expenses", 0.0, "Dr", "", "", "", "", ""},
    {"Owner's Capital", "Capital Account", 708000.0, "Cr", "", "", "", "", ""},
};

// Codes must be unique because cost_centers.code is UNIQUE. seed_books inserts each one as 'Open'
// with no doc_number, and only into an empty table.
const std::vector<DefaultCostCenter> DEFAULT_COST_CENTERS = {
    {"JOB-2026-DEL-MUM", "Delhi to Mumbai - Domestic Move", "Domestic"},
    {"JOB-2026-GGN-BLR", "Gurgaon to Bangalore - IT Relocation", "Domestic"},
    {"JOB-2026-INT-LON", "Delhi to London - International Freight", "International"},
    {"JOB-GEN-OVERHEAD", "General Operations & Fleet Depot", "General"},
};

// The table maps an alias to its canonical name. Every canonical name here is a ledger in
// DEFAULT_LEDGERS, so a resolved alias always names a seeded ledger.
const std::vector<LedgerAlias> LEDGER_ALIASES = {
    {"CGST Payable", "GST Output - CGST"},
    {"SGST Payable", "GST Output - SGST"},
    {"IGST Payable", "GST Output - IGST"},
    {"CGST Input Tax Credit", "GST Input - CGST"},
    {"SGST Input Tax Credit", "GST Input - SGST"},
    {"IGST Input Tax Credit", "GST Input - IGST"},
    {"Cash in Hand", "Cash"},
    {"Packing Materials Expense", "Packing Materials"},
};

// The name is trimmed and then compared exactly and case-sensitively against each alias, and the
// first match wins. "  Cash in Hand " gives "Cash". "cash in hand" matches no alias and comes back
// trimmed but otherwise unchanged.
std::string canonical_ledger_name(const Record& name) {
    std::string text = name.is_null() ? "" : trim(plain_text(name));
    for (const auto& alias : LEDGER_ALIASES)
        if (text == alias.alias) return alias.canonical;
    return text;
}

}  // namespace plovex
