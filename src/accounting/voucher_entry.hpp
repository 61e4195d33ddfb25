#pragma once
// A voucher as a person enters it, on the voucher screen or in a Tally file: checked, numbered
// and booked.
#include <cstdint>
#include <string>

#include "common/json_text.hpp"

namespace plovex {

class AccountingManager;
class Connection;
class Database;

// Checks `data` (type, date, reference, narration, lines) and books it on `c` inside the caller's
// transaction, opening one with the write lock when none is open, together with its line in the
// activity log. A voucher that does not balance, or names a ledger the chart lacks or holds
// inactive, is refused with a ValidationError; what was written before the refusal goes with the
// caller's rollback. Never commits. Answers the voucher's id.
std::int64_t enter_voucher(AccountingManager& books, Database& db, Connection& c, const Record& data,
                           const std::string& username);

}  // namespace plovex
