// Restoring a backup: from the Backups screen's calls into the running program, and with
// `plovex --restore` on another machine; refused backups change nothing.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "accounting/accounting_manager.hpp"
#include "database/restore.hpp"
#include "platform/platform.hpp"
#include "server/passwords.hpp"
#include "support.hpp"

namespace plovex::test {
namespace {
namespace fs = std::filesystem;

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::int64_t count_in(const fs::path& database, const std::string& table) {
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

class Restore : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin = server.admin_token();

    HttpResult post(const std::string& path, const Record& body) {
        return server.post(path, body, {bearer(admin)});
    }
    void issue_invoice(const std::string& customer, double subtotal) {
        auto draft = post("/api/documents/draft", invoice_body(customer, subtotal));
        ASSERT_EQ(draft.status, 200) << draft.body;
        auto issued = post("/api/documents/issue", Record{{"doc_id", draft.json()["document"]["id"]}});
        ASSERT_EQ(issued.status, 200) << issued.body;
    }
    fs::path backup() {
        auto reply =
            post("/api/backup/run", Record{{"target_folder", (server.dir().path() / "usb").string()}});
        if (reply.status != 200) throw std::runtime_error(reply.body);
        return reply.json()["backup_folder"].get<std::string>();
    }
    Record trial_balance() {
        return server.get("/api/accounting/trial-balance", {bearer(admin)}).json()["trial_balance"];
    }
    const fs::path& attachments() { return server.context().folders.attachments_dir; }
};

}  // namespace

// Books, a backup, more work, a restore: the earlier figures are back, the replaced database and
// attachments are kept aside holding the later work, and the ledger verifies with a "restored at"
// checkpoint.
TEST_F(Restore, RoundTripBringsBackTheEarlierBooksAndKeepsTheLaterOnesAside) {
    issue_invoice("Sharma Logistics", 10000);
    issue_invoice("Kaveri Traders", 25000);
    fs::create_directories(attachments());
    std::ofstream(attachments() / "note.txt") << "as backed up";
    Record earlier = trial_balance();
    fs::path folder = backup();
    EXPECT_TRUE(fs::is_regular_file(folder / "keys" / "ed25519_public.pem"));
    EXPECT_FALSE(fs::exists(folder / "keys" / "ed25519_private.dpapi"));

    issue_invoice("Sahyadri Movers", 40000);
    ASSERT_EQ(post("/api/expenses", Record{{"amount", 2500}, {"category", "Transport / Fuel"}}).status, 200);
    std::ofstream(attachments() / "note.txt") << "changed later";
    ASSERT_NE(trial_balance(), earlier);

    auto checked = post("/api/backup/restore/check", Record{{"backup_folder", folder.string()}});
    ASSERT_EQ(checked.status, 200) << checked.body;
    Record summary = checked.json()["backup"];
    EXPECT_EQ(summary["documents"], 2);
    EXPECT_EQ(summary["vouchers"], 2);
    EXPECT_EQ(summary["postings"], 8);
    EXPECT_GE(summary["checkpoints_checked"].get<int>(), 1);

    auto unconfirmed = post("/api/backup/restore", Record{{"backup_folder", folder.string()}});
    EXPECT_EQ(unconfirmed.status, 400);
    EXPECT_EQ(count_in(server.db().db_path, "documents"), 3);

    auto restored =
        post("/api/backup/restore", Record{{"backup_folder", folder.string()}, {"confirm", true}});
    ASSERT_EQ(restored.status, 200) << restored.body;
    admin = server.admin_token();
    EXPECT_EQ(trial_balance(), earlier);
    EXPECT_EQ(count_in(server.db().db_path, "documents"), 2);
    EXPECT_EQ(read_bytes(attachments() / "note.txt"), "as backed up");

    fs::path aside = restored.json()["set_aside_folder"].get<std::string>();
    EXPECT_EQ(count_in(aside / "plovex.db", "documents"), 3);
    EXPECT_EQ(count_in(aside / "plovex.db", "expenses"), 1);
    EXPECT_EQ(read_bytes(aside / "attachments" / "note.txt"), "changed later");

    Record integrity = server.get("/api/integrity").json();
    EXPECT_EQ(integrity["verified"], true) << integrity.dump();
    EXPECT_EQ(integrity["last_checkpoint"]["reason"], "restored at index 8");
    EXPECT_EQ(server.db().get_activity_log("restore_backup", 1).size(), 1u);

    // Work goes on in the restored books without a gap in the numbers.
    issue_invoice("Sahyadri Movers", 40000);
    EXPECT_EQ(server.get("/api/integrity").json()["verified"], true);
}

// A backup that is missing, damaged or whose ledger was altered is refused with the reason, and
// the books in use stay exactly as they were.
TEST_F(Restore, RefusedBackupsChangeNothing) {
    issue_invoice("Sharma Logistics", 10000);
    fs::path good = backup();
    fs::path usb = server.dir().path() / "usb";
    auto copy_of = [&](const std::string& name) {
        fs::path copy = usb / name;
        fs::copy(good, copy, fs::copy_options::recursive);
        return copy;
    };
    fs::path damaged = copy_of("damaged");
    std::ofstream(damaged / "plovex.db", std::ios::binary | std::ios::trunc) << std::string(9000, 'x');
    fs::path forged = copy_of("forged");
    {
        SQLite::Database db((forged / "plovex.db").string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE ledger_entries SET debit = debit + 5000 WHERE debit > 0");
        db.exec("UPDATE ledger_entries SET credit = credit + 5000 WHERE credit > 0");
    }
    fs::path empty = usb / "empty";
    fs::create_directories(empty);

    struct Case {
        fs::path folder;
        const char* words;
    };
    std::vector<Case> cases = {
        {usb / "nowhere", "There is no backup folder"},
        {empty, "is not a Plovex backup"},
        {damaged, "its database is damaged"},
        {forged, "its ledger does not verify"},
    };
    // Closed, the file holds every commit (the log is folded into it), so its bytes are comparable.
    server.db().close();
    std::string before = read_bytes(server.db().db_path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        for (const char* path : {"/api/backup/restore/check", "/api/backup/restore"}) {
            auto refused = post(path, Record{{"backup_folder", c.folder.string()}, {"confirm", true}});
            EXPECT_EQ(refused.status, 400) << refused.body;
            EXPECT_NE(refused.json()["error"].get<std::string>().find(c.words), std::string::npos)
                << refused.body;
        }
    }
    server.db().close();
    EXPECT_TRUE(read_bytes(server.db().db_path) == before);
    EXPECT_FALSE(fs::exists(server.context().folders.data_dir / "set-aside"));
    EXPECT_EQ(server
                  .post("/api/backup/restore", Record{{"backup_folder", good.string()}, {"confirm", true}},
                        {bearer(server.employee_token())})
                  .status,
              403);
}

// `plovex --restore` moves a company's books to a new machine: refused while a program serves the
// data folder; then the books, attachments and the old installation's public keys arrive, and the
// ledger with its checkpoints verifies under the new installation's vault.
TEST(RestoreCommand, MovesTheBooksToANewMachine) {
    TempDir keep;
    fs::path folder;
    Record earlier;
    {
        TestServer old_machine;
        std::string admin = old_machine.admin_token();
        auto draft = old_machine.post("/api/documents/draft", invoice_body("Sharma Logistics", 10000),
                                      {bearer(admin)});
        old_machine.post("/api/documents/issue", Record{{"doc_id", draft.json()["document"]["id"]}},
                         {bearer(admin)});
        earlier = old_machine.get("/api/accounting/trial-balance", {bearer(admin)}).json()["trial_balance"];
        auto reply = old_machine.post("/api/backup/run", Record{{"target_folder", keep.path().string()}},
                                      {bearer(admin)});
        ASSERT_EQ(reply.status, 200) << reply.body;
        folder = reply.json()["backup_folder"].get<std::string>();
    }

    TempDir machine;
    EnvOverride env({{"LOCALAPPDATA", (machine.path() / "local").string()},
                     {"USERPROFILE", (machine.path() / "home").string()},
                     {"XDG_CONFIG_HOME", (machine.path() / "config").string()},
                     {"PLOVEX_ADMIN_PASSWORD", ADMIN_PASSWORD},
                     {"PLOVEX_EMPLOYEE_PASSWORD", EMPLOYEE_PASSWORD}});
    AppFolders folders = compute_folders();
    create_folders(folders);
    int serving = lock_data_folder(instance_lock_file(folders), false);
    ASSERT_GE(serving, 0);
    EXPECT_EQ(restore_command(folder, true), 1);
    EXPECT_FALSE(fs::exists(folders.data_dir / "plovex.db"));
    ::close(serving);

    ASSERT_EQ(restore_command(folder, true), 0);
    EXPECT_EQ(count_in(folders.data_dir / "plovex.db", "documents"), 1);
    auto app = prepare_application(true, seed_password_source(false));
    EXPECT_EQ(AccountingManager(*app->db).get_trial_balance(), earlier);
    ChainVerdict verdict = app->db->verify_ledger_integrity(*app->key_vault);
    EXPECT_TRUE(verdict.is_valid) << verdict.message;
    EXPECT_GE(verdict.checkpoints_checked, 2);
    EXPECT_EQ(app->key_vault->retired_public_keys().size(), 1u);
}

}  // namespace plovex::test
