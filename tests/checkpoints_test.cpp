// Signed checkpoints of the ledger's head: where they are recorded, and what they catch.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/clock.hpp"
#include "common/money.hpp"
#include "crypto_vault/hash_chain.hpp"
#include "crypto_vault/key_vault.hpp"
#include "support.hpp"

using namespace plovex;
using namespace plovex::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::int64_t count_of(Database& db, const std::string& sql) {
    return db.run([&](Connection& c) { return c.scalar(sql); }).get<std::int64_t>();
}

class Checkpoints : public ::testing::Test {
  protected:
    TestServer server;
    std::string admin = server.admin_token();

    void TearDown() override { set_clock({}); }

    fs::path log_file() { return server.context().folders.keys_dir / "checkpoints.log"; }

    void issue_invoice(double subtotal) {
        Record draft =
            server
                .post("/api/documents/draft", invoice_body("Sharma Logistics", subtotal, 0), {bearer(admin)})
                .json()["document"];
        auto issued = server.post("/api/documents/issue", Record{{"doc_id", draft["id"]}}, {bearer(admin)});
        ASSERT_EQ(issued.status, 200) << issued.body;
    }

    Record integrity() { return server.get("/api/integrity").json(); }

    // What a forger with any SQLite tool can do: change the amounts of every row from `from` on and
    // recompute their payloads and hashes, so that the chain holds together again.
    void rewrite_chain_from(std::int64_t from, double extra) {
        server.db().run([&](Connection& c) {
            std::string previous =
                from == 1
                    ? std::string(GENESIS_PREV_HASH)
                    : c.scalar("SELECT current_hash FROM ledger_entries WHERE entry_index = ?", {from - 1})
                          .get<std::string>();
            for (const auto& row : c.query("SELECT * FROM ledger_entries WHERE entry_index >= ? ORDER BY "
                                           "entry_index",
                                           {from})) {
                double debit = row["debit"].get<double>();
                double credit = row["credit"].get<double>();
                if (debit > 0) debit += extra;
                if (credit > 0) credit += extra;
                std::int64_t index = row["entry_index"].get<std::int64_t>();
                std::string payload = row["transaction_id"].get<std::string>() + "|" +
                                      row["account"].get<std::string>() + "|" + fixed2(debit) + "|" +
                                      fixed2(credit) + "|" + row["doc_number"].get<std::string>();
                std::string current =
                    compute_block_hash(index, row["timestamp"].get<std::string>(), payload, previous);
                c.execute(
                    "UPDATE ledger_entries SET debit = ?, credit = ?, payload = ?, previous_hash = ?, "
                    "current_hash = ? WHERE entry_index = ?",
                    {debit, credit, payload, previous, current, index});
                previous = current;
            }
        });
    }
};

}  // namespace

// Start-up signs the head (here the empty chain); the reply keeps its keys and adds the count of
// checkpoints checked and the last checkpoint, which the dashboard shows.
TEST_F(Checkpoints, StartUpRecordsOneInTheTableAndTheLog) {
    Record reply = integrity();
    EXPECT_EQ(reply["verified"], true);
    EXPECT_EQ(reply["message"], "SHA-256 ledger block integrity verified (empty chain)");
    EXPECT_EQ(reply["bad_index"], nullptr);
    EXPECT_EQ(reply["checkpoints_checked"], 1);
    ASSERT_TRUE(reply["last_checkpoint"].is_object()) << reply.dump();
    EXPECT_EQ(reply["last_checkpoint"]["index"], 0);
    EXPECT_EQ(reply["last_checkpoint"]["reason"], "start-up");
    EXPECT_EQ(count_of(server.db(), "SELECT COUNT(*) FROM ledger_checkpoints"), 1);
    auto lines = lines_of(log_file());
    ASSERT_EQ(lines.size(), 1u);
    Record logged = Record::parse(lines[0]);
    EXPECT_EQ(logged["index"], 0);
    EXPECT_EQ(logged["time"], reply["last_checkpoint"]["time"]);
    EXPECT_EQ(logged["signature"].get<std::string>().size(), 86u);
}

// Every export of the books signs the head first; a refused export records nothing.
TEST_F(Checkpoints, EveryExportOfTheBooksRecordsOne) {
    issue_invoice(1000);
    struct Export {
        const char* what;
        std::function<HttpResult()> call;
    };
    for (
        const Export& e : std::initializer_list<Export>{
            {"tally masters",
             [&] { return server.get("/api/accounting/export/tally-masters", {bearer(admin)}); }},
            {"tally vouchers",
             [&] { return server.get("/api/accounting/export/tally-vouchers", {bearer(admin)}); }},
            {"csv", [&] { return server.get("/api/accounting/export/csv?type=daybook", {bearer(admin)}); }},
            {"excel",
             [&] {
                 return server.post("/api/accounting/export/excel", Record{{"type", "pnl"}}, {bearer(admin)});
             }},
        }) {
        std::int64_t before = count_of(server.db(), "SELECT COUNT(*) FROM ledger_checkpoints");
        auto reply = e.call();
        ASSERT_EQ(reply.status, 200) << e.what << reply.body;
        EXPECT_EQ(count_of(server.db(), "SELECT COUNT(*) FROM ledger_checkpoints"), before + 1) << e.what;
        Record last = integrity()["last_checkpoint"];
        EXPECT_EQ(last["index"], 2) << e.what;
        EXPECT_EQ(last["reason"], "export") << e.what;
    }
    std::int64_t before = count_of(server.db(), "SELECT COUNT(*) FROM ledger_checkpoints");
    EXPECT_EQ(server.get("/api/accounting/export/csv?type=nonsense", {bearer(admin)}).status, 400);
    EXPECT_EQ(count_of(server.db(), "SELECT COUNT(*) FROM ledger_checkpoints"), before);
    EXPECT_EQ(lines_of(log_file()).size(), static_cast<std::size_t>(before));
    EXPECT_EQ(integrity()["checkpoints_checked"], before);
}

// A backup signs the head once the copy is made; the folder holds the log as it then stands, and
// the copy's own table the checkpoints made before it.
TEST_F(Checkpoints, BackupRecordsOneAndCarriesTheLog) {
    issue_invoice(1000);
    auto reply =
        server.post("/api/backup/run", Record{{"target_folder", (server.dir().path() / "usb").string()}},
                    {bearer(admin)});
    ASSERT_EQ(reply.status, 200) << reply.body;
    fs::path folder = reply.json()["backup_folder"].get<std::string>();
    Record last = integrity()["last_checkpoint"];
    EXPECT_EQ(last["reason"], "backup");
    EXPECT_EQ(last["index"], 2);
    auto carried = lines_of(folder / "checkpoints.log");
    EXPECT_EQ(carried, lines_of(log_file()));
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(Record::parse(carried.back())["reason"], "backup");
    SQLite::Database copy((folder / "plovex.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT group_concat(reason) FROM ledger_checkpoints").getString(), "start-up");
}

// The forgeries a hash chain alone cannot see, once a checkpoint stands behind them.
TEST_F(Checkpoints, RewrittenOrShortenedChainBehindACheckpointFails) {
    set_clock([] { return utc_time(2026, 3, 1, 9, 30); });
    issue_invoice(1000);
    issue_invoice(2000);  // rows 1 to 4
    ASSERT_EQ(server.get("/api/accounting/export/csv?type=daybook", {bearer(admin)}).status, 200);
    Record before = integrity();
    ASSERT_EQ(before["verified"], true) << before.dump();
    ASSERT_EQ(before["last_checkpoint"]["index"], 4);
    EXPECT_EQ(before["last_checkpoint"]["time"], "2026-03-01T09:30:00+00:00");

    // Appending after a checkpoint is what the books do every day.
    issue_invoice(500);
    Record appended = integrity();
    EXPECT_EQ(appended["verified"], true) << appended.dump();
    EXPECT_EQ(appended["message"], "SHA-256 ledger block integrity verified");
    EXPECT_EQ(appended["checkpoints_checked"], 2);

    // Rows 3 onward rewritten with new amounts, payloads and hashes: every link holds.
    rewrite_chain_from(3, 5000);
    Record rewritten = integrity();
    EXPECT_EQ(rewritten["verified"], false);
    EXPECT_EQ(rewritten["bad_index"], 4);
    EXPECT_NE(rewritten["message"].get<std::string>().find(
                  "the chain was rewritten behind the checkpoint of 2026-03-01T09:30:00+00:00 at index 4"),
              std::string::npos)
        << rewritten["message"];
}

TEST_F(Checkpoints, RemovedLastRowsBehindACheckpointFail) {
    issue_invoice(1000);
    issue_invoice(2000);
    ASSERT_EQ(server.get("/api/accounting/export/csv?type=daybook", {bearer(admin)}).status, 200);
    std::string time = integrity()["last_checkpoint"]["time"];
    server.db().run([](Connection& c) { c.execute("DELETE FROM ledger_entries WHERE entry_index = 4"); });
    Record reply = integrity();
    EXPECT_EQ(reply["verified"], false);
    EXPECT_EQ(reply["bad_index"], 4);
    EXPECT_NE(reply["message"].get<std::string>().find("checkpoint of " + time + " at index 4"),
              std::string::npos)
        << reply["message"];
}

// The table is one of three copies: clearing it leaves the log to testify, and a checkpoint in the
// table whose signature does not cover its figures fails.
TEST_F(Checkpoints, ClearedTableOrForgedCheckpointFails) {
    issue_invoice(1000);
    ASSERT_EQ(server.get("/api/accounting/export/csv?type=daybook", {bearer(admin)}).status, 200);

    server.db().run([](Connection& c) {
        c.execute_script("DROP TRIGGER IF EXISTS ledger_checkpoints_never_updated");
        c.execute(
            "UPDATE ledger_checkpoints SET checkpoint_time = '2026-01-01T00:00:00+00:00' WHERE "
            "entry_index = 2");
    });
    fs::path log = log_file();
    fs::rename(log, log.string() + ".aside");
    Record forged = integrity();
    EXPECT_EQ(forged["verified"], false);
    EXPECT_EQ(forged["bad_index"], nullptr);  // no ledger row is at fault
    EXPECT_NE(forged["message"].get<std::string>().find("signature"), std::string::npos) << forged["message"];

    fs::rename(log.string() + ".aside", log);
    server.db().run([](Connection& c) { c.execute_script("DROP TABLE ledger_checkpoints"); });
    Record cleared = integrity();
    EXPECT_EQ(cleared["verified"], false);
    EXPECT_NE(cleared["message"].get<std::string>().find("checkpoints.log"), std::string::npos)
        << cleared["message"];
}

// Only the vault's key (or a retired one) signs a checkpoint, over its own kind of text.
TEST(CheckpointSignatures, OnlyTheCheckpointsOwnTextUnderAKnownKey) {
    TempDir dir;
    EnvOverride env({{"XDG_CONFIG_HOME", (dir.path() / "config").string()}});
    KeyVault vault(dir.path() / "keys");
    std::string hash(64, 'a');
    std::string time = "2026-03-01T09:30:00+00:00";
    std::string signature = vault.sign_checkpoint(7, hash, time);
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_TRUE(vault.verify_checkpoint(7, hash, time, signature));
    EXPECT_TRUE(vault.verify_checkpoint(7, hash, time, signature + "=="));
    EXPECT_FALSE(vault.verify_checkpoint(8, hash, time, signature));
    EXPECT_FALSE(vault.verify_checkpoint(7, std::string(64, 'b'), time, signature));
    EXPECT_FALSE(vault.verify_checkpoint(7, hash, "2026-03-01T09:30:01+00:00", signature));
    EXPECT_FALSE(vault.verify_checkpoint(7, hash, time, "not base64"));
    // A document's signature over the same figures is no checkpoint's, nor the other way round.
    std::string document = vault.sign_document("plovex-checkpoint-v1|7|" + hash, 0, time);
    EXPECT_FALSE(vault.verify_checkpoint(7, hash, time, document));
    EXPECT_FALSE(vault.verify_document("plovex-checkpoint-v1|7|" + hash, 0, time, signature));

    // Another installation's key is refused until its public key is kept as a retired one.
    KeyVault other(dir.path() / "other");
    std::string foreign = other.sign_checkpoint(7, hash, time);
    EXPECT_FALSE(vault.verify_checkpoint(7, hash, time, foreign));
    fs::path retired = dir.path() / "keys" / "retired" / "2026-02-01T00-00-00Z";
    fs::create_directories(retired);
    std::ofstream(retired / "notes.txt") << "not a key";
    fs::copy_file(other.pub_file, retired / "ed25519_public.pem");
    EXPECT_TRUE(vault.verify_checkpoint(7, hash, time, foreign));
    EXPECT_FALSE(vault.verify_checkpoint(8, hash, time, foreign));
}

// A restore puts back an older chain and table: the log still holds the checkpoints of the chain it
// replaced, which fail until the restore is recorded; after that the books verify and go on.
TEST(CheckpointRestore, RestoredAtIndexSupersedesTheReplacedChainsCheckpoints) {
    TempDir dir;
    EnvOverride env({{"XDG_CONFIG_HOME", (dir.path() / "config").string()}});
    KeyVault vault(dir.path() / "keys");
    auto seed = [](const std::string&) { return std::string("password1"); };
    auto append = [](Database& db, const std::string& tx) {
        db.run([&](Connection& c) {
            db._append_ledger_tx(c, tx, "2026-03-01T10:00:00+00:00",
                                 {Record{{"account", "Cash"}, {"debit", 10.0}},
                                  Record{{"account", "Sales"}, {"credit", 10.0}}},
                                 "DOC", "test");
        });
    };
    fs::path live = dir.path() / "data" / "plovex.db";
    fs::path copy = dir.path() / "backup" / "plovex.db";
    fs::create_directories(live.parent_path());
    fs::create_directories(copy.parent_path());
    {
        Database db(live.string(), seed);
        append(db, "TX-1");
        db.record_checkpoint(vault, "backup");
        db.backup_to(copy);
        append(db, "TX-2");
        db.record_checkpoint(vault, "export");
        EXPECT_TRUE(db.verify_ledger_integrity(vault).is_valid);
    }
    Database restored(copy.string(), seed);
    ChainVerdict before = restored.verify_ledger_integrity(vault);
    EXPECT_FALSE(before.is_valid);
    EXPECT_NE(before.message.find("at index 4"), std::string::npos) << before.message;

    LedgerCheckpoint restore = restored.record_restore_checkpoint(vault);
    EXPECT_EQ(restore.index, 2);
    EXPECT_EQ(restore.reason, "restored at index 2");
    ChainVerdict after = restored.verify_ledger_integrity(vault);
    EXPECT_TRUE(after.is_valid) << after.message;
    EXPECT_EQ(after.checkpoints_checked, 2);  // the backup's own and the restore's
    append(restored, "TX-3");
    restored.record_checkpoint(vault, "export");
    EXPECT_TRUE(restored.verify_ledger_integrity(vault).is_valid);
    EXPECT_EQ(restored.last_checkpoint()->index, 4);
}

// The running server's daily checkpoint: due once the last one is a day old.
TEST_F(Checkpoints, DailyCheckpointWhenTheLastIsADayOld) {
    Record started = integrity()["last_checkpoint"];
    TimePoint start = *parse_utc_timestamp(started["time"].get<std::string>());
    set_clock([start] { return start + std::chrono::hours(23); });
    EXPECT_FALSE(record_daily_checkpoint_if_due(server.db(), *server.context().key_vault));
    set_clock([start] { return start + std::chrono::hours(24); });
    EXPECT_TRUE(record_daily_checkpoint_if_due(server.db(), *server.context().key_vault));
    EXPECT_EQ(integrity()["last_checkpoint"]["reason"], "daily");
    EXPECT_FALSE(record_daily_checkpoint_if_due(server.db(), *server.context().key_vault));
}

// A checkpoint that cannot be written is a console line; start-up goes on.
TEST(CheckpointStartUp, AnUnwritableLogNeverStopsStartUp) {
    testing::internal::CaptureStdout();
    std::unique_ptr<TestServer> server;
    EXPECT_NO_THROW(server = std::make_unique<TestServer>([](const fs::path& app_data) {
                        fs::create_directories(app_data / "keys" /
                                               "checkpoints.log");  // a folder where the file goes
                    }));
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(server);
    EXPECT_NE(output.find("[Checkpoint] Cannot record the start-up checkpoint of the ledger: cannot open "),
              std::string::npos)
        << output;
    EXPECT_EQ(server->get("/api/health").status, 200);
    // The table took it; the log that cannot be read is reported by verification.
    EXPECT_EQ(count_of(server->db(), "SELECT COUNT(*) FROM ledger_checkpoints"), 1);
    Record reply = server->get("/api/integrity").json();
    EXPECT_EQ(reply["verified"], false);
    EXPECT_NE(reply["message"].get<std::string>().find("checkpoints.log"), std::string::npos) << reply.dump();
}

// The integrity screen polls how far the verification has got; once it is done, the count stands
// at the chain's length.
TEST_F(Checkpoints, VerificationProgressCountsTheWholeChain) {
    issue_invoice(1000);
    issue_invoice(2000);
    Record before = server.get("/api/integrity/progress").json();
    EXPECT_EQ(before["running"], false);
    ASSERT_EQ(integrity()["verified"], true);
    Record after = server.get("/api/integrity/progress").json();
    EXPECT_EQ(after["running"], false);
    EXPECT_EQ(after["total"], count_of(server.db(), "SELECT COUNT(*) FROM ledger_entries"));
    EXPECT_EQ(after["checked"], after["total"]);
}
