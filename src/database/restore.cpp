/*
 * Stages a backup's database in a scratch folder beside the live database, proves it with SQLite's
 * integrity check and the ledger chain, and then swaps it and the backup's attachments in for the
 * live files. examine_backup, restore_backup and restore_backup_offline all take one process-wide
 * mutex, because they share the one staging folder. examine_backup only stages, checks and
 * discards. A restore runs in a fixed order: examine_into_staging, copy_attachments_into_staging,
 * set_current_aside, put_staged_in_place, then finish. finish adopts the backup's public keys,
 * records a restore checkpoint, logs the action and removes the staging folder.
 */
#include "database/restore.hpp"

#include <mutex>
#include <vector>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/files.hpp"

namespace plovex {
namespace fs = std::filesystem;
namespace {

// The staging folder is made in the live database's own folder, so the staged database is renamed
// into place within that one folder.
constexpr const char* STAGING_FOLDER_NAME = "restore-staging";
// These are the side files SQLite may keep next to a database. They are moved aside together with
// the database, so that none of them stays next to the restored file.
constexpr const char* SIDE_FILE_SUFFIXES[] = {"-wal", "-shm", "-journal"};

// One restore at a time: the staging folder is shared.
std::mutex& restore_lock() {
    // A function-local static is initialised once, on first use, even when several threads call
    // this at the same time.
    static std::mutex lock;
    return lock;
}

// For example, a database at /data/plovex.db gives a staging folder of /data/restore-staging.
fs::path staging_folder(const RestorePlaces& places) {
    return places.database.parent_path() / STAGING_FOLDER_NAME;
}

// Inside staging, the staged copy keeps the file name it has in a backup.
fs::path staged_database(const RestorePlaces& places) {
    return staging_folder(places) / BACKUP_DATABASE_FILE_NAME;
}

// The public key files a backup carries (keys/ed25519_public.pem and keys/retired/*/...).
std::vector<fs::path> backup_public_keys(const fs::path& backup_folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::path keys = backup_folder / BACKUP_KEYS_FOLDER_NAME;
    // A backup with no keys folder gives an empty list, not an error.
    if (!fs::is_directory(keys, error)) return files;
    // A failure while walking the folder ends the loop, and the files found so far are returned.
    // Only regular files whose name is exactly PUBLIC_KEY_FILE_NAME are taken, at any depth.
    for (auto it = fs::recursive_directory_iterator(keys, error); !error && it != fs::end(it);
         it.increment(error))
        if (it->is_regular_file(error) && it->path().filename() == PUBLIC_KEY_FILE_NAME)
            files.push_back(it->path());
    return files;
}

// SQLite's full integrity check on the staged copy; a file that is not a database at all fails too.
void require_sound_copy(const fs::path& staged, const fs::path& backup_folder) {
    std::string verdict;
    try {
        // Opening or querying a file that is not a database throws. The exception's message then
        // becomes the verdict.
        Connection connection(staged.string());
        Record answer = connection.scalar("PRAGMA integrity_check(1)");
        verdict = answer.is_string() ? answer.get<std::string>() : "no answer";
    } catch (const std::exception& failure) {
        verdict = failure.what();
    }
    // Only the exact text "ok" passes. Any other verdict, including "no answer" for a non-text
    // result, is quoted in the error.
    if (verdict != "ok")
        throw ValidationError("The backup in " + backup_folder.string() +
                              " cannot be restored: its database is damaged (" + verdict +
                              "). Choose another backup.");
}

// Counts a table's rows inside the database's run. A non-integer answer counts as 0. The callers
// pass fixed table names, which are written into the SQL text.
std::int64_t count_rows(Database& db, const char* table) {
    return db.run([&](Connection& connection) {
        Record count = connection.scalar(std::string("SELECT COUNT(*) FROM ") + table);
        return count.is_number_integer() ? count.get<std::int64_t>() : 0;
    });
}

// Validates the folder, stages a fresh copy of its database, checks it, upgrades it, verifies its
// ledger, and answers the counts shown for confirmation. A failure throws and leaves the staging
// folder behind; the next call clears it at the start.
BackupSummary examine_into_staging(const fs::path& backup_folder, const KeyVault& key_vault,
                                   const RestorePlaces& places) {
    std::error_code error;
    // The error_code overloads make a missing or unreadable path read as "not there" instead of
    // throwing.
    if (!fs::is_directory(backup_folder, error))
        throw ValidationError("There is no backup folder at " + backup_folder.string() + ".");
    fs::path backup_database = backup_folder / BACKUP_DATABASE_FILE_NAME;
    if (!fs::is_regular_file(backup_database, error))
        throw ValidationError(backup_folder.string() + " is not a Plovex backup: it holds no " +
                              BACKUP_DATABASE_FILE_NAME + ".");
    fs::path staging = staging_folder(places);
    // Anything left from an earlier run is cleared first. create_directories has no error code
    // here, so it throws if the folder cannot be made.
    fs::remove_all(staging, error);
    fs::create_directories(staging);
    // Every check runs on the staged copy. SQLite never opens the file in the backup folder
    // itself.
    copy_file_contents(backup_database, staged_database(places));
    require_sound_copy(staged_database(places), backup_folder);

    // Opening it brings an older backup's tables up to this version, as start-up would.
    Database staged(staged_database(places).string());
    // A checkpoint may be signed under a key the backup carries or under one this installation's
    // vault holds. Both lists are tried for each checkpoint.
    std::vector<fs::path> keys = backup_public_keys(backup_folder);
    for (auto& file : key_vault.public_key_files()) keys.push_back(std::move(file));
    // The checkpoint log is read straight from the backup folder, not from staging.
    ChainVerdict verdict = staged.verify_ledger_integrity(
        backup_folder / CHECKPOINT_LOG_FILE_NAME,
        [&](const LedgerCheckpoint& checkpoint) {
            return KeyVault::checkpoint_verifies_under(keys, checkpoint.index, checkpoint.hash,
                                                       checkpoint.time, checkpoint.signature);
        },
        "the backup's keys or this installation's", false);
    if (!verdict.is_valid)
        throw ValidationError("The backup in " + backup_folder.string() +
                              " cannot be restored: its ledger does not verify. " + verdict.message);
    BackupSummary summary;
    summary.folder = backup_folder;
    // The counts come from the staged copy after it has been upgraded.
    summary.documents = count_rows(staged, "documents");
    summary.vouchers = count_rows(staged, "vouchers");
    summary.postings = count_rows(staged, "ledger_entries");
    summary.checkpoints_checked = verdict.checkpoints_checked;
    summary.chain_message = verdict.message;
    return summary;
}

// The target folder is made even when the backup has no attachments. This lets put_staged_in_place
// always find a folder to rename.
void copy_attachments_into_staging(const fs::path& backup_folder, const RestorePlaces& places) {
    fs::path from = backup_folder / BACKUP_ATTACHMENTS_FOLDER_NAME;
    fs::path to = staging_folder(places) / BACKUP_ATTACHMENTS_FOLDER_NAME;
    fs::create_directories(to);
    std::error_code error;
    if (fs::is_directory(from, error))
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Moves the database (with its journal or log files) and the attachments into a new folder
// "Before_restore_{time}"; answers it. Nothing there is ever deleted by the program.
fs::path set_current_aside(const RestorePlaces& places) {
    // The name carries the local time. If it is taken, -2, -3 and so on are appended until a free
    // name is found: for a stamp S, Before_restore_S is tried, then Before_restore_S-2.
    fs::path base = places.set_aside_root / ("Before_restore_" + local_stamp());
    fs::path folder = base;
    for (int count = 2; fs::exists(folder); ++count) folder = base.string() + "-" + std::to_string(count);
    fs::create_directories(folder);
    std::error_code error;
    // Each move is a rename, which throws on failure. Files moved before the failure stay in the
    // set-aside folder.
    if (fs::exists(places.database, error)) fs::rename(places.database, folder / places.database.filename());
    for (const char* suffix : SIDE_FILE_SUFFIXES) {
        // A side file's name is the full database path with the suffix appended, e.g.
        // plovex.db-wal.
        fs::path side = places.database.string() + suffix;
        if (fs::exists(side, error)) fs::rename(side, folder / side.filename());
    }
    // The folder takes the fixed attachments name here. The rollback in put_staged_in_place
    // recognises it by that name.
    if (fs::exists(places.attachments, error))
        fs::rename(places.attachments, folder / BACKUP_ATTACHMENTS_FOLDER_NAME);
    return folder;
}

// The staged copy and its attachments take their places; on a failure the set-aside files go back.
void put_staged_in_place(const RestorePlaces& places, const fs::path& set_aside) {
    // On any failure, the partly placed files are removed and every entry of the set-aside folder
    // is renamed back: the attachments folder to places.attachments, anything else into the
    // database's folder. The original exception is then rethrown.
    try {
        fs::create_directories(places.database.parent_path());
        fs::rename(staged_database(places), places.database);
        fs::rename(staging_folder(places) / BACKUP_ATTACHMENTS_FOLDER_NAME, places.attachments);
    } catch (...) {
        // The error code absorbs failures during the rollback, so it keeps going and the caller
        // sees the first failure.
        std::error_code error;
        fs::remove(places.database, error);
        fs::remove_all(places.attachments, error);
        for (const auto& entry : fs::directory_iterator(set_aside, error)) {
            fs::path back = entry.path().filename() == BACKUP_ATTACHMENTS_FOLDER_NAME
                                ? places.attachments
                                : places.database.parent_path() / entry.path().filename();
            fs::rename(entry.path(), back, error);
        }
        throw;
    }
}

// Runs after the restored files are live. It adopts the backup's public keys, records a restore
// checkpoint on the restored ledger and logs the restore. A throw from here comes after the swap,
// with the restored books already in place.
RestoreOutcome finish(Database& db, const KeyVault& key_vault, RestoreOutcome outcome,
                      const fs::path& backup_folder, const RestorePlaces& places,
                      const std::string& username) {
    outcome.keys_adopted = key_vault.adopt_public_keys(backup_public_keys(backup_folder));
    outcome.checkpoint = db.record_restore_checkpoint(key_vault);
    db.log_activity(username, "admin", "restore_backup",
                    "Restored the backup " + backup_folder.string() + "; the replaced books are kept in " +
                        outcome.set_aside_folder.string());
    std::error_code error;
    fs::remove_all(staging_folder(places), error);
    return outcome;
}

}  // namespace

BackupSummary examine_backup(const fs::path& backup_folder, const KeyVault& key_vault,
                             const RestorePlaces& places) {
    std::lock_guard guard(restore_lock());
    BackupSummary summary = examine_into_staging(backup_folder, key_vault, places);
    std::error_code error;
    // The staging folder is removed only when the check succeeds. On a throw, the next call clears
    // it.
    fs::remove_all(staging_folder(places), error);
    return summary;
}

RestoreOutcome restore_backup(Database& running, const KeyVault& key_vault, const RestorePlaces& places,
                              const fs::path& backup_folder, const std::string& username) {
    std::lock_guard guard(restore_lock());
    RestoreOutcome outcome;
    // All checks run before the running database is touched. A backup that fails them leaves the
    // live books open and unchanged.
    outcome.backup = examine_into_staging(backup_folder, key_vault, places);
    copy_attachments_into_staging(backup_folder, places);
    {
        // Requests wait here while the files change places.
        std::lock_guard database_guard(running._lock);
        // The live file is closed before it is renamed and reopened afterwards, all inside the
        // database's lock.
        running.close();
        outcome.set_aside_folder = set_current_aside(places);
        put_staged_in_place(places, outcome.set_aside_folder);
        running.reopen();
    }
    // finish runs after the database lock is released, on the reopened database.
    return finish(running, key_vault, std::move(outcome), backup_folder, places, username);
}

RestoreOutcome restore_backup_offline(const KeyVault& key_vault, const RestorePlaces& places,
                                      const fs::path& backup_folder) {
    std::lock_guard guard(restore_lock());
    RestoreOutcome outcome;
    outcome.backup = examine_into_staging(backup_folder, key_vault, places);
    copy_attachments_into_staging(backup_folder, places);
    outcome.set_aside_folder = set_current_aside(places);
    put_staged_in_place(places, outcome.set_aside_folder);
    // The restored file is opened directly. The activity is logged under the username "restore".
    Database restored(places.database.string());
    return finish(restored, key_vault, std::move(outcome), backup_folder, places, "restore");
}

// Each key file's path relative to the vault's keys_dir is kept under folder/keys. Entries that
// are not regular files are skipped.
void copy_public_keys(const KeyVault& key_vault, const fs::path& folder) {
    for (const fs::path& file : key_vault.public_key_files()) {
        std::error_code error;
        if (!fs::is_regular_file(file, error)) continue;
        fs::path target = folder / BACKUP_KEYS_FOLDER_NAME / fs::relative(file, key_vault.keys_dir);
        fs::create_directories(target.parent_path());
        copy_file_contents(file, target);
    }
}

}  // namespace plovex
