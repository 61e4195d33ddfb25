#pragma once
// Checking a document's verification QR: the four values it carries (number, total, time of issue,
// signature), which of the installation's keys signed them, and what the books say of the number
// now. The same answer serves the public page, the API, the command line and the website kit.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.hpp"
#include "crypto_vault/key_vault.hpp"

namespace plovex {

class Database;

struct VerifyValues {
    std::string doc, total, ts, sig;
};

// The values of a QR text (the whole address), or of the query alone ("doc=…&total=…"). Values are
// percent-decoded; "+" stays "+" (a time zone such as +05:30), and a space in the time, which a
// form decoder makes of that "+", is read as "+". Refuses (ValidationError) a text lacking a value.
VerifyValues verify_values_of(std::string_view qr_text);

// The verdict as the API answers it: {valid, status, doc_number, total, issued_at, key,
// key_retired_on, matches_books, cancelled_on, reissued_as, message}. `db` may be null (no books at
// hand): the status is then "UNCHECKED".
Record verify_document_values(const VerifyValues& values, const std::vector<KnownPublicKey>& keys,
                              Database* db);

// The address of the verification site a setting names ("https://verify.example.in/", a trailing
// "/" dropped), or none when it is not an http(s) address naming a host without a query or spaces.
std::optional<std::string> verify_site_address(const Record& setting);

// "www.example.in" of "https://www.example.in/docs".
std::string host_of_address(const std::string& address);

// What the website kit embeds: {company, exported_at, verify_base_url, keys, withdrawn}.
Record verification_kit_data(Database& db, const std::vector<KnownPublicKey>& keys);

// Writes the kit's four files from `kit_source` into `folder` (created), index.html holding the
// data; answers the names written.
std::vector<std::string> write_verification_kit(const std::filesystem::path& kit_source,
                                                const std::filesystem::path& folder, const Record& data);

}  // namespace plovex
