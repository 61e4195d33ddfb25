// Verification from the command line, against the data folder the program would use.
#include "server/verify_command.hpp"

#include <iostream>
#include <memory>

#include "common/values.hpp"
#include "database/database.hpp"
#include "server/passwords.hpp"
#include "server/startup.hpp"

namespace plovex {
namespace {

// The books of the data folder, or none when it holds no database (nothing is created).
std::unique_ptr<Database> existing_books(const AppFolders& folders) {
    // `is_regular_file` is given an `error_code`, so a missing data folder or an unreadable path
    // gives false rather than throwing, and the caller gets null. Only an existing file is opened,
    // so no database is created here.
    std::filesystem::path file = folders.data_dir / "plovex.db";
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    return std::make_unique<Database>(file.string(), seed_password_source(false));
}

// Turns the verdict's status into the phrase printed after "Status:". The withdrawn cases carry
// their date or successor document from the verdict. Any status not listed here is printed as it
// stands.
std::string status_line(const Record& verdict) {
    const std::string status = plain_text(verdict["status"]);
    if (status == "ISSUED") return "issued";
    if (status == "CANCELLED") return "cancelled on " + plain_text(verdict["cancelled_on"]);
    if (status == "REISSUED") return "reissued as " + plain_text(verdict["reissued_as"]);
    if (status == "NOT_FOUND") return "not in these books";
    if (status == "UNCHECKED") return "no books here";
    return status;
}

}  // namespace

int verify_command(const VerifyValues& values) {
    AppFolders folders = compute_folders();
    std::vector<KnownPublicKey> keys = KeyVault::known_public_keys(folders.keys_dir);
    // With no known public keys no signature can be checked, so the answer is INVALID with exit
    // status 1, and the books are never opened.
    if (keys.empty()) {
        std::cout << "INVALID\nKey: none\nNo signing keys were found in " << folders.keys_dir.string()
                  << std::endl;
        return 1;
    }
    std::unique_ptr<Database> books = existing_books(folders);
    // `books.get()` is null when `existing_books` found no database file, and
    // `verify_document_values` receives it as it is.
    Record verdict = verify_document_values(values, keys, books.get());
    bool valid = verdict["valid"].get<bool>();
    std::cout << (valid ? "VALID" : "INVALID") << "\n";
    if (verdict["key"].is_null())
        std::cout << "Key: none\n";
    else if (verdict["key"] == "retired")
        std::cout << "Key: retired (" << plain_text(verdict["key_retired_on"]) << ")\n";
    else
        std::cout << "Key: current\n";
    std::cout << "Status: " << status_line(verdict) << "\n" << plain_text(verdict["message"]) << std::endl;
    // An invalid signature answers 1 whatever the status. A valid one answers 2 only for CANCELLED
    // or REISSUED, so a valid document that is NOT_FOUND or UNCHECKED still answers 0.
    if (!valid) return 1;
    return verdict["status"] == "CANCELLED" || verdict["status"] == "REISSUED" ? 2 : 0;
}

int export_verification_site_command(const std::filesystem::path& folder) {
    AppFolders folders = compute_folders();
    std::unique_ptr<Database> books = existing_books(folders);
    // The kit is built from existing books only; without a database file nothing is written and
    // the exit status is 1.
    if (!books) {
        std::cerr << "plovex: no books in " << folders.data_dir.string()
                  << ": start the program once before exporting the verification site" << std::endl;
        return 1;
    }
    Record data = verification_kit_data(*books, KeyVault::known_public_keys(folders.keys_dir));
    // The template comes from the resource root's verify-kit folder. Each name returned is printed
    // joined to the target folder, giving one full path per written file.
    for (const auto& name : write_verification_kit(resource_root() / "verify-kit", folder, data))
        std::cout << (folder / name).string() << "\n";
    std::cout << "Publish these files at " << plain_text(data["verify_base_url"])
              << "/verify (for example as /verify/index.html)." << std::endl;
    return 0;
}

}  // namespace plovex
