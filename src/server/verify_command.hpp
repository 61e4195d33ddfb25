#pragma once
// The command-line forms of verification: `plovex --verify` and `plovex --export-verification-site`.
#include <filesystem>
#include <string>

#include "database/verification.hpp"

namespace plovex {

// Prints VALID or INVALID, the key and the status in the local books (when the data folder holds a
// database); answers the exit status: 0 a valid signature of a document that stands (or no books at
// hand), 2 a valid signature of a document the books show withdrawn, 1 an invalid signature.
int verify_command(const VerifyValues& values);

// Writes the website kit into `folder`; 0 when written, 1 with a message when not.
int export_verification_site_command(const std::filesystem::path& folder);

}  // namespace plovex
