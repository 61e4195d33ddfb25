/*
 * Adds one of the named ledgers to the chart of accounts when it is first needed.
 */
#include "database/ledger_heads.hpp"

#include "common/clock.hpp"

namespace plovex {

void ensure_ledger(Connection& c, const LedgerHead& head) {
    // Opening and current balances both start at zero, and created_at records the UTC moment of
    // first use rather than when the chart was seeded.
    c.execute(
        "INSERT OR IGNORE INTO chart_of_accounts (name, group_name, category, opening_balance, "
        "opening_balance_type, current_balance, created_at) VALUES (?, ?, ?, 0, ?, 0, ?)",
        {head.name, head.group, head.category, head.balance_type, utc_timestamp_text()});
}

}  // namespace plovex
