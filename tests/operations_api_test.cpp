// Expenses, job costing, the ledger views, backups and sync, through the API.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "common/clock.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh TestServer. The admin and employee tokens are taken from it when the
// fixture is built.
class OperationsApi : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin = server.admin_token();
    std::string employee = server.employee_token();

    // Resets the clock so that a fixed time set by one test does not carry into later tests.
    void TearDown() override { set_clock({}); }
    HttpResult post(const std::string& path, const Record& body, const std::string& token) {
        return server.post(path, body, {bearer(token)});
    }
    // Drafts an invoice for Sharma Logistics and issues it, returning the document id. The reply
    // to the issue call is not checked here.
    std::int64_t issue_invoice(double subtotal) {
        Record draft = post("/api/documents/draft", invoice_body("Sharma Logistics", subtotal, 0), admin)
                           .json()["document"];
        post("/api/documents/issue", Record{{"doc_id", draft["id"]}}, admin);
        return draft["id"];
    }
};

}  // namespace

TEST_F(OperationsApi, RecordingExpenses) {
    set_clock([] { return utc_time(2026, 1, 5, 9); });
    admin = server.admin_token();
    // 0.004 is below one paisa, so it counts as zero and is refused.
    auto refused = post("/api/expenses", Record{{"amount", 0.004}}, admin);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"], "Expense amount must be greater than zero");
    // A non-numeric amount returns the conversion error text as the error message.
    EXPECT_EQ(post("/api/expenses", Record{{"amount", "abc"}}, admin).json()["error"],
              "could not convert string to float: 'abc'");
    EXPECT_EQ(post("/api/expenses", Record{{"amount", 5}}, employee).status, 403);

    // 0.005 rounds up to 0.01 and is accepted. A doc_number of only spaces is stored as null, and
    // category, paid_from, expense_ledger and payee take the defaults shown below.
    Record tiny =
        post("/api/expenses", Record{{"amount", 0.005}, {"doc_number", "   "}}, admin).json()["expense"];
    EXPECT_EQ(tiny, (Record{{"id", 1},
                            {"amount", 0.01},
                            {"category", "Transport / Fuel"},
                            {"doc_number", nullptr},
                            {"paid_from", "Cash"},
                            {"expense_ledger", "Direct Move Expenses"},
                            {"payee", nullptr}}));
    EXPECT_EQ(server.db().get_activity_log("record_expense", 1)[0]["detail"],
              "Recorded expense ₹0.01 (Transport / Fuel) linked to General, paid from Cash");
    // The ledger entry on Cash shows an empty string where the expense holds a null doc_number.
    auto rows = server.db().get_ledger_entries();
    EXPECT_EQ(rows[0]["account"], "Cash");
    EXPECT_EQ(rows[0]["doc_number"], "");

    // The doc_number is trimmed of surrounding spaces. The voucher number VCH-PAY-EXP-2 carries
    // the expense id 2.
    Record dated = post("/api/expenses",
                        Record{{"amount", "1500"},
                               {"date", "2025-12-31"},
                               {"category", "Labour"},
                               {"description", "Loading crew"},
                               {"doc_number", " Plovex/SHA/001/2026 "}},
                        admin)
                       .json()["expense"];
    EXPECT_EQ(dated["doc_number"], "Plovex/SHA/001/2026");
    auto voucher = server.db().run([](Connection& c) {
        return c.query_one("SELECT * FROM vouchers WHERE voucher_number = 'VCH-PAY-EXP-2'");
    });
    ASSERT_TRUE(voucher);
    // The voucher takes the expense date given in the request, while the ledger entry below is
    // stamped with the clock time of 5 January 2026, 09:00 UTC.
    EXPECT_EQ((*voucher)["date"], "2025-12-31");
    EXPECT_EQ((*voucher)["narration"], "Expense: Labour (Loading crew)");
    EXPECT_EQ((*voucher)["voucher_type"], "PAYMENT");
    EXPECT_EQ(server.db().get_ledger_entries(1)[0]["timestamp"], "2026-01-05T09:00:00+00:00");
    EXPECT_EQ(server.db().get_ledger_entries(1)[0]["description"], "Expense: Labour (Loading crew)");

    // Expenses are listed newest first, so id 2 comes before id 1.
    Record all = server.get("/api/expenses", {bearer(admin)}).json();
    EXPECT_EQ(all["expenses"].size(), 2u);
    EXPECT_EQ(all["expenses"][0]["id"], 2);
    // The doc_number filter matches exactly one expense; an unknown number gives an empty list.
    EXPECT_EQ(
        server.get("/api/expenses?doc_number=Plovex/SHA/001/2026", {bearer(admin)}).json()["expenses"].size(),
        1u);
    EXPECT_TRUE(server.get("/api/expenses?doc_number=nothing", {bearer(admin)}).json()["expenses"].empty());
    // A refused category rolls back the expense, its postings and its voucher.
    EXPECT_EQ(post("/api/expenses", Record{{"amount", 5}, {"category", nullptr}}, admin).json()["error"],
              "NOT NULL constraint failed: expenses.category");
    // Four entries are two postings for each of the two saved expenses; the refused third added
    // none.
    EXPECT_EQ(server.db().get_ledger_entries().size(), 4u);
}

// An expense is paid from a cash or bank ledger of the chart and charged to an expense ledger;
// the books balance and the cash and bank books go down.
TEST_F(OperationsApi, ExpensesArePaidFromARealCashOrBankLedger) {
    struct Refusal {
        Record body;
        const char* error;
    };
    // Each paid-from and expense ledger name is checked against the chart of accounts: first that
    // it exists, then that it is of the right kind.
    const Refusal refusals[] = {
        {{{"amount", 100}, {"paid_from", "Bank/Cash"}},
         "Paid-from ledger 'Bank/Cash' does not exist in the chart of accounts"},
        {{{"amount", 100}, {"paid_from", "Office Rent"}},
         "'Office Rent' is not a cash or bank ledger: an expense is paid from Cash or a bank account"},
        {{{"amount", 100}, {"expense_ledger", "HDFC Bank"}},
         "'HDFC Bank' is not an expense ledger: choose a ledger of the Expense category"},
        {{{"amount", 100}, {"expense_ledger", "Nowhere"}},
         "Expense ledger 'Nowhere' does not exist in the chart of accounts"},
    };
    for (const auto& refusal : refusals) {
        auto reply = post("/api/expenses", refusal.body, admin);
        EXPECT_EQ(reply.status, 400) << refusal.error;
        EXPECT_EQ(reply.json()["error"], refusal.error);
    }
    // No refused request left an expense or a ledger entry behind.
    EXPECT_TRUE(server.get("/api/expenses", {bearer(admin)}).json()["expenses"].empty());
    EXPECT_TRUE(server.db().get_ledger_entries().empty());

    Record rent =
        post("/api/expenses",
             Record{{"amount", 25000}, {"paid_from", "HDFC Bank"}, {"expense_ledger", "Office Rent"}}, admin)
            .json();
    EXPECT_EQ(rent["expense"]["paid_from"], "HDFC Bank");
    EXPECT_TRUE(rent["warnings"].empty());  // the cash limit is for cash
    post("/api/expenses", Record{{"amount", 1000}, {"category", "Transport / Fuel"}}, admin);

    // No "Diff. in Opening Balances" ledger appears, which shows that the postings balance.
    Record balance = server.get("/api/accounting/trial-balance", {bearer(admin)}).json()["trial_balance"];
    for (const auto& group : balance["groups"])
        for (const auto& ledger : group["ledgers"]) EXPECT_NE(ledger["name"], "Diff. in Opening Balances");
    Record pnl = server.get("/api/accounting/pnl", {bearer(admin)}).json()["pnl"];
    EXPECT_EQ(pnl["total_indirect_expense"], 25000.0);  // rent is not a cost of the moves
    EXPECT_EQ(pnl["total_direct_expense"], 1000.0);
    Record books = server.get("/api/accounting/cash-bank-books", {bearer(admin)}).json()["books"];
    std::map<std::string, double> closing;
    for (const auto& account : books["accounts"])
        closing[account["name"]] = account["closing_balance"].get<double>();
    // With 1,000 paid in cash and 25,000 paid from the bank, these closings mean the books opened
    // at 25,000 and 2,50,000.
    EXPECT_EQ(closing["Cash"], 24000.0);
    EXPECT_EQ(closing["HDFC Bank"], 225000.0);
    // The Tally vouchers name only ledgers that the masters file has.
    std::string vouchers =
        server.get("/api/accounting/export/tally-vouchers", {bearer(admin)}).json()["xml"].get<std::string>();
    // The made-up name "Bank/Cash" never reaches the vouchers; the bank ledger appears by its
    // chart name.
    EXPECT_EQ(vouchers.find("Bank/Cash"), std::string::npos);
    EXPECT_NE(vouchers.find("<LEDGERNAME>HDFC Bank</LEDGERNAME>"), std::string::npos);
}

// Cash paid to one payee in a day above ₹10,000 is saved with a warning: income tax does not allow it.
TEST_F(OperationsApi, CashAboveTheDailyLimitToOnePayeeIsWarned) {
    set_clock([] { return utc_time(2026, 1, 5, 9); });
    // Saves a cash or bank expense to a payee and returns only the warnings from the reply.
    auto cash = [&](double amount, const char* payee, const char* paid_from = "Cash") {
        return post("/api/expenses", Record{{"amount", amount}, {"payee", payee}, {"paid_from", paid_from}},
                    admin)
            .json()["warnings"];
    };
    EXPECT_TRUE(cash(6000, "Ramesh Transport").empty());
    // 6,000 and 4,000 make exactly 10,000 in the day, and the limit is only passed above that.
    EXPECT_TRUE(cash(4000, "Ramesh Transport").empty());  // exactly ₹10,000 in the day is allowed
    EXPECT_TRUE(cash(9000, "Suresh Labour").empty());
    // A bank payment does not count towards the cash limit, whatever its size.
    EXPECT_TRUE(cash(50000, "Ramesh Transport", "HDFC Bank").empty());
    // The payee is matched ignoring case and trailing space, so 10,000 + 0.01 = 10,000.01 is over
    // the limit. The warning names the payee as typed in this request.
    Record warned = cash(0.01, "ramesh transport ");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0],
              "Cash paid to ramesh transport on 2026-01-05 comes to ₹10,000.01, above the ₹10,000 a day that "
              "income tax allows as an expense paid in cash; pay by bank transfer or cheque instead");
    // With no payee named, the 12,000 is judged on its own and is over the limit by itself.
    EXPECT_EQ(cash(12000, "").size(), 1u);  // no payee named: the payment alone
    // All six expenses are saved, the warned ones included.
    EXPECT_EQ(server.get("/api/expenses", {bearer(admin)}).json()["expenses"].size(), 6u);
}

TEST_F(OperationsApi, JobCostingSummary) {
    // With nothing billed, the margin is 0.0 and the profit is just minus the expenses.
    post("/api/expenses", Record{{"amount", 500}}, admin);
    EXPECT_EQ(server.get("/api/costing", {bearer(admin)}).json()["costing"],
              (Record{{"gross_billed", 0.0},
                      {"direct_expenses", 500.0},
                      {"booked_profit", -500.0},
                      {"margin_pct", 0.0},
                      {"total_moves", 0}}));
    issue_invoice(4000);
    issue_invoice(6000);
    post("/api/expenses", Record{{"amount", 1845}}, admin);
    Record costing = server.get("/api/costing", {bearer(admin)}).json()["costing"];
    // Billed 4,000 + 6,000 = 10,000, expenses 500 + 1,845 = 2,345, so profit = 7,655.
    EXPECT_EQ(costing["booked_profit"], 7655.0);
    EXPECT_EQ(costing["margin_pct"], 76.5);
    EXPECT_EQ(costing["total_moves"], 2);
    EXPECT_EQ(server.get("/api/costing", {bearer(employee)}).status, 403);
}

TEST_F(OperationsApi, IntegrityAndLedgerViews) {
    // The integrity route answers without a token. An empty chain still verifies, with one
    // checkpoint checked; rfind at position 0 checks the start of the body only.
    auto empty = server.get("/api/integrity");
    EXPECT_EQ(
        empty.body.rfind("{\"ok\": true, \"verified\": true, \"message\": \"SHA-256 ledger block integrity "
                         "verified (empty chain)\", \"bad_index\": null, \"checkpoints_checked\": 1, ",
                         0),
        0u)
        << empty.body;
    // The ledger view needs a token (401 without one) and administrator rights (403 for an
    // employee).
    EXPECT_EQ(server.get("/api/ledger").status, 401);
    EXPECT_EQ(server.get("/api/ledger", {bearer(employee)}).status, 403);
    issue_invoice(1000);
    Record ledger = server.get("/api/ledger", {bearer(admin)}).json();
    // One issued invoice makes two entries, listed newest first, so entry index 2 comes first.
    EXPECT_EQ(ledger["entries"].size(), 2u);
    EXPECT_EQ(ledger["entries"][0]["entry_index"], 2);
    EXPECT_EQ(ledger["verified"], true);
    // Changing the timestamp of entry 1 breaks the hash chain, and verification reports index 1 as
    // bad.
    server.db().run(
        [](Connection& c) { c.execute("UPDATE ledger_entries SET timestamp = 'x' WHERE entry_index = 1"); });
    Record broken = server.get("/api/integrity").json();
    EXPECT_EQ(broken["verified"], false);
    EXPECT_EQ(broken["bad_index"], 1);
}

TEST_F(OperationsApi, BackupsCopyTheDatabaseAndAttachments) {
    // The target folders do not exist yet; the backup creates the whole path.
    fs::path target = server.dir().path() / "usb" / "new" / "folder";
    EXPECT_EQ(post("/api/backup/run", Record::object(), admin).json()["error"], "Missing target_folder");
    // With the attachments folder removed, the backup holds the database alone.
    fs::remove_all(server.context().folders.attachments_dir);
    // The trailing "/./" still resolves to the same target, as the equivalence check shows.
    auto first = post("/api/backup/run", Record{{"target_folder", target.string() + "/./"}}, admin);
    ASSERT_EQ(first.status, 200) << first.body;
    fs::path folder = first.json()["backup_folder"].get<std::string>();
    EXPECT_TRUE(fs::equivalent(folder.parent_path(), target));
    EXPECT_EQ(folder.filename().string().rfind("Plovex_Backup_", 0), 0u);
    EXPECT_TRUE(fs::exists(folder / "plovex.db"));
    EXPECT_FALSE(fs::exists(folder / "attachments"));
    // The copy keeps the live file's modification time, to the second.
    struct stat original {
    }, copy{};
    ::stat(server.db().db_path.c_str(), &original);
    ::stat((folder / "plovex.db").c_str(), &copy);
    EXPECT_EQ(original.st_mtim.tv_sec, copy.st_mtim.tv_sec);
    // One self-contained file in rollback-journal mode, though the live file keeps a log beside it.
    EXPECT_FALSE(fs::exists(folder / "plovex.db-wal"));
    EXPECT_FALSE(fs::exists(folder / "plovex.db-shm"));
    {
        SQLite::Database raw((folder / "plovex.db").string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(raw.execAndGet("PRAGMA journal_mode").getString(), "delete");
    }
    // The copy is a working database with the same users.
    Database restored((folder / "plovex.db").string());
    EXPECT_EQ(restored.get_all_users().size(), 2u);

    // Files in nested attachment folders are copied with their subfolders.
    fs::create_directories(server.context().folders.attachments_dir / "old");
    std::ofstream(server.context().folders.attachments_dir / "signature.png") << "png bytes";
    std::ofstream(server.context().folders.attachments_dir / "old" / "note.txt") << "kept";
    fs::path second = post("/api/backup/run", Record{{"target_folder", target.string()}}, admin)
                          .json()["backup_folder"]
                          .get<std::string>();
    EXPECT_TRUE(fs::exists(second / "attachments" / "signature.png"));
    EXPECT_TRUE(fs::exists(second / "attachments" / "old" / "note.txt"));
    Record settings = server.get("/api/settings", {bearer(admin)}).json()["settings"];
    EXPECT_EQ(settings["last_backup_folder"], target.string());
    // The stored backup time is a 15-character string.
    EXPECT_EQ(settings["last_backup_time"].get<std::string>().size(), 15u);
    EXPECT_EQ(server.db().get_activity_log("backup_now", 1)[0]["detail"],
              "Backup created successfully at " + second.string());

    // A plain file stands where a folder is needed, so creating the backup folder fails with a 400
    // error.
    std::ofstream(server.dir().path() / "a-file") << "x";
    auto blocked = post("/api/backup/run",
                        Record{{"target_folder", (server.dir().path() / "a-file" / "sub").string()}}, admin);
    EXPECT_EQ(blocked.status, 400);
    EXPECT_EQ(blocked.json()["error"].get<std::string>().rfind("Cannot create backup directory: ", 0), 0u);
}

// Another writer (a second process, here a second connection) holding uncommitted changes: the
// backup copies the committed books only, and that writer still commits afterwards.
TEST_F(OperationsApi, BackupIsConsistentWhileAnotherWriterIsMidTransaction) {
    issue_invoice(1000);
    // A second connection with a 30-second busy timeout. BEGIN IMMEDIATE takes the write lock at
    // once, so its changes stay uncommitted until the thread commits.
    SQLite::Database writer(server.db().db_path, SQLite::OPEN_READWRITE, 30000);
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO settings (key, value) VALUES ('uncommitted', 'x')");
    writer.exec("UPDATE documents SET customer_name = 'Half written'");

    // The route records the backup in the settings afterwards, which waits for this commit.
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        writer.exec("COMMIT");
    });
    auto reply =
        post("/api/backup/run", Record{{"target_folder", (server.dir().path() / "b").string()}}, admin);
    // The thread is joined before the copy is checked, so the writer's commit has finished by
    // then.
    committer.join();
    ASSERT_EQ(reply.status, 200) << reply.body;

    SQLite::Database copy(reply.json()["backup_folder"].get<std::string>() + "/plovex.db",
                          SQLite::OPEN_READONLY);
    // The copy is whole and holds none of the uncommitted row or update.
    EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM settings WHERE key = 'uncommitted'").getInt(), 0);
    EXPECT_EQ(copy.execAndGet("SELECT customer_name FROM documents").getString(), "Sharma Logistics");
    // The copy has as many ledger entries as the live database.
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM ledger_entries").getInt(),
              server.db()
                  .run([](Connection& c) { return c.scalar("SELECT COUNT(*) FROM ledger_entries"); })
                  .get<int>());
    // The writer's change reaches the live database after the backup.
    EXPECT_EQ(server.db().get_settings()["uncommitted"], "x");
}

TEST_F(OperationsApi, SyncAndCloudFolders) {
    // With no online service configured, sync answers 501 with this exact body.
    auto sync = post("/api/sync", Record::object(), admin);
    EXPECT_EQ(sync.status, 501);
    EXPECT_EQ(sync.body,
              "{\"ok\": false, \"configured\": false, \"error\": \"Online service details have not been "
              "configured yet.\"}");
    EXPECT_EQ(post("/api/sync", Record::object(), employee).json()["error"],
              "Access forbidden: Administrator privileges required.");
    // A OneDrive folder under the test directory's home is found and reported as the personal
    // OneDrive.
    fs::create_directories(server.dir().path() / "home" / "OneDrive");
    Record found = server.get("/api/backup/detect", {bearer(admin)}).json()["cloud_folders"];
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["name"], "OneDrive (Personal)");
}
