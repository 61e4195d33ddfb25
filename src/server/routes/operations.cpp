// The program's health and the owner's controls: ledger integrity, the ledger, expenses, job costing,
// backups and sync.

#include <filesystem>

#include "common/clock.hpp"
#include "common/files.hpp"
#include "common/values.hpp"
#include "database/restore.hpp"
#include "platform/platform.hpp"
#include "server/routes/routes.hpp"

namespace plovex::routes {
namespace fs = std::filesystem;
namespace {

Record verification(const AppContext& app) {
    ChainVerdict verdict = app.db->verify_ledger_integrity(*app.key_vault);
    std::optional<LedgerCheckpoint> last = app.db->last_checkpoint();
    return Record{{"verified", verdict.is_valid},
                  {"message", verdict.message},
                  {"bad_index", verdict.first_bad_index ? Record(*verdict.first_bad_index) : Record()},
                  {"checkpoints_checked", verdict.checkpoints_checked},
                  {"last_checkpoint", last ? Record{{"index", last->index},
                                                    {"hash", last->hash},
                                                    {"time", last->time},
                                                    {"reason", last->reason}}
                                           : Record()}};
}

// Merges a folder tree into the target, replacing files of the same name and keeping their times.
void copy_tree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        fs::path destination = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(destination);
        } else if (entry.is_regular_file()) {
            copy_file_contents(entry.path(), destination);
            keep_file_times(entry.path(), destination);
        }
    }
}

// The target as received, without empty or "." segments or a trailing separator.
std::string normalised_folder(const std::string& target) {
    std::string text = fs::path(target).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Everything a backup holds, written into `folder`.
void write_backup_contents(ApiCall& call, const fs::path& folder) {
    call.app.db->backup_to(folder / BACKUP_DATABASE_FILE_NAME);
    // The head is signed once the copy is made, and the log goes with the copy as it then stands.
    record_checkpoint_or_report(*call.app.db, *call.app.key_vault, "backup");
    fs::path log = checkpoint_log_path(*call.app.key_vault);
    if (fs::exists(log)) {
        copy_file_contents(log, folder / CHECKPOINT_LOG_FILE_NAME);
        keep_file_times(log, folder / CHECKPOINT_LOG_FILE_NAME);
    }
    copy_public_keys(*call.app.key_vault, folder);
    if (fs::is_directory(call.app.folders.attachments_dir))
        copy_tree(call.app.folders.attachments_dir, folder / BACKUP_ATTACHMENTS_FOLDER_NAME);
}

}  // namespace

// The backup is written under a ".partial" name and takes its real name only when complete, so no
// folder that looks like a backup is ever half-written (a full disk leaves at most the partial
// one, which is removed).
Reply run_backup(ApiCall& call) {
    const Record& target_value = member(call.body, "target_folder");
    if (!is_filled(target_value)) return error_reply(400, "Missing target_folder");
    fs::path target = plain_text(target_value);
    std::error_code error;
    if (!fs::is_directory(target, error)) {
        fs::create_directories(target, error);
        if (error || !fs::is_directory(target))
            return error_reply(400, "Cannot create backup directory: " +
                                        (error ? error.message() : std::string("not a folder")));
    }
    std::string stamp = local_stamp();
    // A second backup within the same second gets a name of its own rather than mixing with the first.
    fs::path folder = target / ("Plovex_Backup_" + stamp);
    for (int count = 2; fs::exists(folder, error); ++count)
        folder = target / ("Plovex_Backup_" + stamp + "-" + std::to_string(count));
    fs::path partial = folder.string() + ".partial";
    // Its own catch rather than answer_failure's: the half-written folder is removed first, and a
    // file that could not be written is a fault of the backup's disk (503, with its cause).
    try {
        fs::remove_all(partial, error);
        fs::create_directories(partial);
        write_backup_contents(call, partial);
        fs::rename(partial, folder);
    } catch (const std::exception& failure) {
        fs::remove_all(partial, error);
        if (const auto* file_error = dynamic_cast<const fs::filesystem_error*>(&failure))
            return error_reply(503, std::string("Backup failed: ") +
                                        file_write_fault(folder.string(), file_error->code().value()).what());
        pass_on_storage_faults(failure);
        return error_reply(500, std::string("Backup failed: ") + failure.what());
    }
    call.app.db->update_settings(Record{{"last_backup_folder", normalised_folder(plain_text(target_value))},
                                        {"last_backup_time", stamp}});
    call.app.db->log_activity(call.username(), call.role(), "backup_now",
                              "Backup created successfully at " + folder.string());
    return ok_reply({{"backup_folder", folder.string()}});
}

namespace {

RestorePlaces restore_places(const AppContext& app) {
    return RestorePlaces{app.db->db_path, app.folders.attachments_dir, app.folders.data_dir / "set-aside"};
}

Record summary_record(const BackupSummary& summary) {
    return Record{{"folder", summary.folder.string()},
                  {"documents", summary.documents},
                  {"vouchers", summary.vouchers},
                  {"postings", summary.postings},
                  {"checkpoints_checked", summary.checkpoints_checked},
                  {"ledger", summary.chain_message}};
}

// Restoring is two calls: the check shows what the backup holds, and the restore, sent with
// "confirm": true once the user has agreed, puts it in place.
Reply check_restore(ApiCall& call) {
    std::string folder = plain_text(member(call.body, "backup_folder"));
    if (folder.empty()) return error_reply(400, "Choose the backup folder to restore.");
    BackupSummary summary = examine_backup(folder, *call.app.key_vault, restore_places(call.app));
    return ok_reply({{"backup", summary_record(summary)}});
}

Reply run_restore(ApiCall& call) {
    std::string folder = plain_text(member(call.body, "backup_folder"));
    if (folder.empty()) return error_reply(400, "Choose the backup folder to restore.");
    if (member(call.body, "confirm") != true)
        return error_reply(400, "Restoring replaces the books with the backup's: confirm it to go on.");
    RestoreOutcome outcome =
        restore_backup(*call.app.db, *call.app.key_vault, restore_places(call.app), folder, call.username());
    return ok_reply({{"backup", summary_record(outcome.backup)},
                     {"set_aside_folder", outcome.set_aside_folder.string()},
                     {"restored_index", outcome.checkpoint.index},
                     {"keys_adopted", outcome.keys_adopted},
                     {"message", "The backup was restored. The books it replaced are kept in " +
                                     outcome.set_aside_folder.string() + ". Sign in again."}});
}

}  // namespace

// GET /api/health: for anyone, whether the program answers and where it keeps its files.
Reply health(ApiCall& call) {
    return Reply{200, health_payload(call.app)};
}

Reply integrity_progress(ApiCall& call) {
    Database::VerificationProgress progress = call.app.db->verification_progress();
    return ok_reply(
        {{"running", progress.running}, {"checked", progress.checked}, {"total", progress.total}});
}

Reply integrity(ApiCall& call) {
    return ok_reply(verification(call.app));
}

Reply ledger_entries(ApiCall& call) {
    Record members{{"entries", as_list(call.app.db->get_ledger_entries(500))}};
    Record verdict = verification(call.app);
    for (auto& [key, value] : verdict.items()) members[key] = value;
    return ok_reply(members);
}

Reply job_costing(ApiCall& call) {
    return ok_reply({{"costing", call.app.db->get_job_costing_summary()}});
}

Reply list_expenses(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        return list_text_reply(
            "expenses",
            call.app.db->get_expenses_text(
                query_value(call, "doc_number"),
                requested_page(call, {"date", "category", "description", "amount", "payee", "doc_number"}),
                query_value(call, "q")));
    });
}

Reply record_expense(ApiCall& call) {
    return failures_as_400(call, [](ApiCall& call) {
        Record expense = call.app.db->record_expense(call.body, call.username());
        Record warnings = std::move(expense["warnings"]);
        expense.erase("warnings");
        return ok_reply({{"expense", std::move(expense)}, {"warnings", std::move(warnings)}});
    });
}

Reply detect_backup_folders(ApiCall&) {
    return ok_reply({{"cloud_folders", detect_cloud_folders()}});
}

Reply backup_restore_check(ApiCall& call) {
    return refusals_as_400(call, check_restore);
}

Reply backup_restore(ApiCall& call) {
    return refusals_as_400(call, run_restore);
}

Reply sync_online(ApiCall&) {
    return Reply{501, Record{{"ok", false},
                             {"configured", false},
                             {"error", "Online service details have not been configured yet."}}};
}

}  // namespace plovex::routes
