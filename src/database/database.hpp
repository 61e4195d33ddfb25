#pragma once
// Database: the one owner of plovex.db. Every operation takes _lock and a connection with no
// transaction open (the one the last operation left), runs in one transaction and commits or
// rolls back (see run()).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json_text.hpp"
#include "common/limits.hpp"
#include "crypto_vault/hash_chain.hpp"
#include "database/connection.hpp"
#include "database/paging.hpp"

namespace plovex {

// PBKDF2-HMAC-SHA256, 100000 iterations, 32-byte key; the salt enters as the ASCII bytes of its hex text.
std::pair<std::string, std::string> hash_password(const std::string& password,
                                                  std::optional<std::string> salt = std::nullopt);
bool verify_password(const std::string& password, const std::string& salt, const std::string& expected_hash);

// Gives the initial password of a seeded account ("admin" or "employee") when it has to be
// created; the database never holds a built-in one. Without a source the password is random.
using SeedPasswordSource = std::function<std::string(const std::string& username)>;

class KeyVault;
struct PrintProfile;

// The ledger's head (last index and its current hash) at a moment, signed with the installation's
// key. Kept in ledger_checkpoints, in checkpoints.log in the keys folder and in every backup folder.
struct LedgerCheckpoint {
    std::int64_t index = 0;  // 0 with hash GENESIS_PREV_HASH for the empty chain
    std::string hash;
    std::string time;
    std::string reason;  // "start-up", "backup", "export", "daily", "restored at index N"
    std::string signature;
};

inline constexpr const char* CHECKPOINT_LOG_FILE_NAME = "checkpoints.log";

class Database {
  public:
    // Creates or opens the file, its tables and seed data. Passwords for seeded accounts come
    // from the seed source when an account has to be created.
    explicit Database(std::string db_path, SeedPasswordSource seed_passwords = {});
    ~Database();

    const std::string db_path;
    std::recursive_mutex _lock;

    std::unique_ptr<Connection> get_connection() const;
    // Writes a copy of the books as they stand into `target`: one self-contained database file,
    // flushed to the disk. Waits a bounded time for writers of other processes.
    void backup_to(const std::filesystem::path& target);
    void close();
    // After the file at db_path was replaced (a restore, with _lock held throughout): forgets what
    // was read from the old file and prepares the new one as at start-up.
    void reopen();

    // The access discipline: lock, a connection with no transaction open, work, commit;
    // rollback on any error. The connection of the last finished operation is kept for the
    // next one: opening a connection re-reads the schema and costs more than most queries.
    template <class Work>
    auto run(Work&& work) {
        std::lock_guard guard(_lock);
        auto connection = take_connection();
        if constexpr (std::is_void_v<decltype(work(*connection))>) {
            work(*connection);
            connection->commit();
            keep_connection(std::move(connection));
        } else {
            auto result = work(*connection);
            connection->commit();
            keep_connection(std::move(connection));
            return result;
        }
    }

    // Settings
    Record get_settings();
    void update_settings(const Record& updates);

    // First-run set-up (setup.cpp). `setup_completed` is set at start-up for books already in use.
    void mark_setup_done_for_used_books();
    // {"setup_completed", "can_empty_books" (nothing posted yet), "settings"}.
    Record setup_state();
    // Saves the company's details and the choice of books ("empty": the ready-made ledgers' opening
    // balances set to zero, refused once anything is posted; "demo": left as seeded), and marks the
    // set-up done. Answers {"settings", "warnings"}; throws ValidationError with the reason.
    Record complete_setup(const Record& body);

    // Users, sessions and the activity log
    std::optional<Record> authenticate(const std::string& username, const std::string& password);
    std::optional<Record> get_session(const std::string& token);
    void logout_session(const std::string& token);
    std::vector<Record> get_all_users();
    Record create_user(const std::string& username, const std::string& password, const std::string& role);
    void set_user_status(std::int64_t user_id, bool is_active);
    void reset_user_password(std::int64_t user_id, const std::string& new_password);
    void log_activity(const std::string& username, const std::string& role, const std::string& action,
                      const std::string& detail);
    std::vector<Record> get_activity_log(const std::string& search = "", std::int64_t limit = 300);
    PagedRows get_activity_log(const std::string& search, const Page& page);

    // Customers and inventory
    std::vector<Record> get_customers();
    // Customers whose name, phone, GSTIN or email holds `search`, by name, as the JSON text of
    // their rows (the list route's page). With `id`, that customer alone (the editor opens a new
    // invoice for a chosen customer).
    PagedText get_customers_text(const std::string& search, const Page& page,
                                 std::optional<std::int64_t> id = std::nullopt);
    Record save_customer(const Record& data);
    std::vector<Record> get_inventory();
    Record add_inventory(const Record& data);
    Record update_inventory(std::int64_t item_id, const Record& data);
    void delete_inventory(std::int64_t item_id);

    // Documents: drafts, issue with gapless numbers, cancellation and reissue
    std::optional<Record> save_draft(const Record& doc_data, const std::string& username);
    Record issue_document(std::int64_t doc_id, const KeyVault& key_vault, const std::string& username,
                          const std::optional<std::string>& reassign_recycled_num = std::nullopt,
                          bool is_admin = false);
    Record cancel_document(std::int64_t doc_id, const std::string& username, const std::string& role);
    Record reissue_document(std::int64_t doc_id, const KeyVault& key_vault, const std::string& username,
                            bool is_admin = false);
    // A new invoice draft from a quotation (quotation_conversion.cpp), linked to it by source_doc_id.
    Record convert_quotation(std::int64_t doc_id, const std::string& username, const std::string& role);
    std::optional<Record> get_document_by_id(std::int64_t doc_id);
    std::optional<Record> get_document_by_number(const std::string& doc_number);
    std::vector<Record> list_documents(const std::string& doc_type = "", const std::string& status = "",
                                       const std::string& search = "");
    // `payment_status` ("UNPAID", "PART_PAID", "PAID", "OVERDUE") keeps the issued invoices of that status.
    PagedRows list_documents(const std::string& doc_type, const std::string& status,
                             const std::string& search, const Page& page,
                             const std::string& payment_status = "");
    // The same list written straight into the JSON text of its rows, for the list route; without
    // `with_items`, each document without its line items ("items", "items_json").
    PagedText list_documents_text(const std::string& doc_type, const std::string& status,
                                  const std::string& search, const Page& page,
                                  const std::string& payment_status = "", bool with_items = true);
    // The dashboard's figures: the 8 latest documents, the number of drafts and, `with_money`, the
    // monthly turnover (issued invoices' subtotals by local issue month) and expenses of `year`.
    Record dashboard_summary(int year, bool with_money);
    std::vector<Record> get_recycled_pool();

    // Expenses and job costing
    Record record_expense(const Record& data, const std::string& username);
    std::vector<Record> get_expenses(const std::string& doc_number = "");
    // A page as the JSON text of its rows; `search`: text found in the description, category,
    // payee or invoice number (any case).
    PagedText get_expenses_text(const std::string& doc_number, const Page& page,
                                const std::string& search = "");
    Record get_job_costing_summary();

    // The hash-chained ledger. The append runs on the caller's connection inside its transaction
    // and never commits.
    void _append_ledger_tx(Connection& conn, const std::string& tx_id, const std::string& timestamp,
                           const std::vector<Record>& postings, const std::optional<std::string>& doc_number,
                           const std::string& description);
    // Verification walks the chain once: links and hashes, entry_index from 1 without gaps, each
    // row's columns against its payload, and each checkpoint of the table against the hash at its
    // index (a checkpoint beyond the last row means rows were removed).
    ChainVerdict verify_ledger_integrity();
    std::vector<Record> get_ledger_entries(std::int64_t limit = 500);

    // Signed checkpoints of the ledger's head (checkpoints.cpp).
    // The same verification, with the checkpoints of the vault's checkpoints.log as well, every
    // signature checked, and each logged checkpoint required in the table.
    ChainVerdict verify_ledger_integrity(const KeyVault& key_vault);
    // The same with the checkpoints of another log (a backup's) and another judge of signatures;
    // `signer` names the keys in the message of a signature that fails. A backup's log also holds
    // the checkpoint signed just after its copy of the database was made, which that copy's table
    // cannot hold: there `log_must_be_in_table` is false, and such checkpoints are only compared
    // with the chain.
    using CheckpointSignatureCheck = std::function<bool(const LedgerCheckpoint&)>;
    ChainVerdict verify_ledger_integrity(const std::filesystem::path& checkpoint_log,
                                         const CheckpointSignatureCheck& signature_valid,
                                         const std::string& signer, bool log_must_be_in_table);
    // Signs the head and records it in the table, then appends it to the log; throws when either fails.
    LedgerCheckpoint record_checkpoint(const KeyVault& key_vault, const std::string& reason);
    // For the restore of a backup: records "restored at index N" for the restored head. The log's
    // checkpoints before it belong to the chain the restore replaced and are no longer compared.
    LedgerCheckpoint record_restore_checkpoint(const KeyVault& key_vault);
    std::optional<LedgerCheckpoint> last_checkpoint();

    // How far the verification under way has got, read without the lock (on a large ledger it
    // takes seconds, and the integrity screen shows it).
    struct VerificationProgress {
        bool running = false;
        std::int64_t checked = 0;
        std::int64_t total = 0;
    };
    VerificationProgress verification_progress() const {
        return {verification_.running.load(), verification_.checked.load(), verification_.total.load()};
    }

    // Print snapshots: what an issued document shows from outside its own record (company
    // profile, verification site, digit grouping, logo, signature image, terms), kept when it is
    // issued so that every later print shows the same. Files are kept by their content under
    // attachments/snapshots/{sha256} and never deleted.
    struct PrintFiles {
        std::filesystem::path logo;             // printed on every document
        std::filesystem::path attachments_dir;  // the uploads; snapshots/ beneath it
    };
    // Set once at start-up, before the first request. Without them a document is issued
    // without a snapshot and takes one at its first print.
    void set_print_files(PrintFiles files);
    // Keeps the snapshot of a document being issued, on the caller's connection inside its
    // transaction; never commits. A document that has a snapshot keeps it.
    void snapshot_issued_document(Connection& c, std::int64_t doc_id);
    // What printing `doc` shows: the snapshot of an issued or cancelled document, taken now from
    // the current settings and files when it has none (issued before snapshots were kept); the
    // current settings and files for a draft.
    PrintProfile print_profile(const Record& doc);

  private:
    // Checkpoints (checkpoints.cpp) and the one pass over the chain (ledger.cpp), under _lock.
    std::vector<LedgerCheckpoint> read_checkpoint_table(Connection& connection);
    LedgerCheckpoint record_checkpoint(const KeyVault& key_vault,
                                       const std::function<std::string(std::int64_t index)>& reason);
    ChainVerdict walk_ledger(Connection& connection, std::vector<LedgerCheckpoint> checkpoints);

    // Both only under _lock. A nested operation finds no idle connection while the outer one
    // holds it, so it opens its own, as before.
    std::unique_ptr<Connection> take_connection();
    void keep_connection(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> idle_connection_;

    // Sessions found valid while the contents stood at session_cache_stamp_, by token. Any commit
    // by any connection of any process moves the stamp and empties the cache, so a session ended
    // or a user disabled elsewhere is seen at once. Only under _lock.
    struct CachedSession {
        Record session;
        double expires_at;
    };
    std::optional<Connection::ChangeStamp> session_cache_stamp_;
    std::unordered_map<std::string, CachedSession> session_cache_;

    void prepare_file(const SeedPasswordSource& seed_passwords);
    void refuse_damaged_file(Connection& connection);
    static void use_write_ahead_log(Connection& connection);
    void create_tables(Connection& connection);
    void add_missing_columns(Connection& connection);
    void seed_users(Connection& connection, const SeedPasswordSource& seed_passwords);
    void seed_settings(Connection& connection);
    void seed_inventory(Connection& connection);
    // The books' tables and the chart a new file starts with (book_tables.cpp).
    void create_book_tables(Connection& connection);
    void seed_books(Connection& connection);

    // Print snapshots (print_snapshots.cpp). The files are set before the first request.
    std::optional<PrintFiles> print_files_;
    struct VerificationState {
        std::atomic<bool> running{false};
        std::atomic<std::int64_t> checked{0};
        std::atomic<std::int64_t> total{0};
    };
    // Marks a verification as under way for its lifetime.
    struct VerificationRun {
        explicit VerificationRun(VerificationState& state) : state_(state) {
            state_.checked = 0;
            state_.running = true;
        }
        ~VerificationRun() {
            state_.checked = state_.total.load();
            state_.running = false;
        }
        VerificationState& state_;
    };
    VerificationState verification_;
    void create_print_snapshot_table(Connection& connection);
    PrintProfile current_print_profile(const Record& settings) const;
    Record capture_print_snapshot(Connection& c);
    std::filesystem::path snapshots_dir() const;
};

// checkpoints.log in the vault's keys folder.
std::filesystem::path checkpoint_log_path(const KeyVault& key_vault);
// Records a checkpoint; a failure is written on the console as one line and never thrown.
bool record_checkpoint_or_report(Database& db, const KeyVault& key_vault, const std::string& reason);
// Records a "daily" checkpoint when the last one is a day old or there is none.
bool record_daily_checkpoint_if_due(Database& db, const KeyVault& key_vault);

// Three letters for document numbers: the first letters of the upper-cased name, padded with X.
std::string sanitize_prefix(const std::string& name);

// Stored text of a setting value, and the value a stored text decodes to.
std::string setting_stored_text(const Record& value);
Record decode_setting_text(const std::string& stored);

}  // namespace plovex
