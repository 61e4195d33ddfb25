#pragma once
// Initial passwords of the seeded accounts and the --set-password command.
#include <string>

#include "database/database.hpp"

namespace plovex {

// PLOVEX_ADMIN_PASSWORD / PLOVEX_EMPLOYEE_PASSWORD when set; else a hidden prompt when standard
// input is a terminal (only when `may_prompt`); else a random password nobody knows, with a
// console line that says how to set it.
SeedPasswordSource seed_password_source(bool may_prompt);

// Reads a new password for `username` (hidden and twice from a terminal, else one line of standard
// input) and stores it. Answers the process exit status.
int set_password_command(Database& db, const std::string& username);

}  // namespace plovex
