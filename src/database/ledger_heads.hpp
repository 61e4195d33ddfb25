#pragma once
// Ledgers that the chart gains the first time they are used, so that a fresh chart stays as the
// seeded one until then.
#include "database/connection.hpp"

namespace plovex {

struct LedgerHead {
    const char* name;
    const char* group;
    const char* category;
    const char* balance_type;  // "Dr" or "Cr"
};

inline constexpr LedgerHead TDS_RECEIVABLE_HEAD{"TDS Receivable", "Loans & Advances", "Asset", "Dr"};
inline constexpr LedgerHead TDS_PAYABLE_HEAD{"TDS Payable", "Duties & Taxes", "Liability", "Cr"};
inline constexpr LedgerHead REVERSE_CHARGE_HEAD{"GST Payable on Reverse Charge", "Duties & Taxes",
                                                "Liability", "Cr"};

// Adds the ledger with a zero opening balance unless the chart already has one of that name.
void ensure_ledger(Connection& c, const LedgerHead& head);

}  // namespace plovex
