#pragma once
// Restoring a backup folder (plovex.db, checkpoints.log, keys/ with public keys only, attachments/):
// the copy is checked first (SQLite's integrity check, the ledger chain with every checkpoint of
// the backup), then the current database and attachments are moved aside, never deleted, and the
// copy takes their place. On a new machine this is how a company moves its books.
#include <cstdint>
#include <filesystem>
#include <string>

#include "crypto_vault/key_vault.hpp"
#include "database/database.hpp"

namespace plovex {

// Names inside a backup folder.
inline constexpr const char* BACKUP_DATABASE_FILE_NAME = "plovex.db";
inline constexpr const char* BACKUP_ATTACHMENTS_FOLDER_NAME = "attachments";
inline constexpr const char* BACKUP_KEYS_FOLDER_NAME = "keys";

// What a backup holds, as shown for confirmation.
struct BackupSummary {
    std::filesystem::path folder;
    std::int64_t documents = 0;
    std::int64_t vouchers = 0;
    std::int64_t postings = 0;
    std::int64_t checkpoints_checked = 0;
    std::string chain_message;
};

// Where the restore puts things: the live database file and attachments folder, and the folder
// under which the replaced ones are kept ("Before_restore_{time}").
struct RestorePlaces {
    std::filesystem::path database;
    std::filesystem::path attachments;
    std::filesystem::path set_aside_root;
};

struct RestoreOutcome {
    BackupSummary backup;
    std::filesystem::path set_aside_folder;
    LedgerCheckpoint checkpoint;  // "restored at index N"
    int keys_adopted = 0;
};

// Checks a backup without changing anything outside a scratch folder beside the database; throws
// ValidationError with the reason when the backup cannot be restored.
BackupSummary examine_backup(const std::filesystem::path& backup_folder, const KeyVault& key_vault,
                             const RestorePlaces& places);

// Restores into the running program: requests wait on the database's lock while the files change
// places, and the database is reopened on the restored file.
RestoreOutcome restore_backup(Database& running, const KeyVault& key_vault, const RestorePlaces& places,
                              const std::filesystem::path& backup_folder, const std::string& username);

// Restores while no program has the database open (the current file may be damaged).
RestoreOutcome restore_backup_offline(const KeyVault& key_vault, const RestorePlaces& places,
                                      const std::filesystem::path& backup_folder);

// Copies the public key files of the vault (current and retired, never a private key) into
// `folder`/keys, keeping their places below the keys folder.
void copy_public_keys(const KeyVault& key_vault, const std::filesystem::path& folder);

}  // namespace plovex
